#pragma once
// Which disc a user's image is, by the product code that its "/UMD_DATA.BIN" begins with.

#include <filesystem>
#include <string>

namespace tessaly {

class DiscImage;

enum class DiscIdentity : int {
    Target = 0,            // KVXM-20417: the disc this patcher is made for
    Unrecognised = 1,      // unreadable, not indexable, no product code, or another code
    SecondDisc = 2,        // KVXM-20418
    EarlierGame = 3,       // KVXL-00815
    EarlierGameBonus = 4,  // KVXL-00814
};

inline constexpr const char* kTargetProductCode = "KVXM-20417";
inline constexpr const char* kProductCodeFile = "/UMD_DATA.BIN";
inline constexpr size_t kProductCodeBytes = 10;

DiscIdentity identifyDisc(const std::filesystem::path& path);

// identifyDisc that also hands back the product code it read (empty when none was read).
DiscIdentity identifyDisc(const std::filesystem::path& path, std::string& productCode);

// The same, with why the file could not be read as an image at all (English, one sentence naming
// the file: a compressed image's header fails its checks, a block of the first 512 KiB is damaged)
// through `refusal`; empty when the bytes were read. Reading the code may throw CFileException.
DiscIdentity identifyDisc(const std::filesystem::path& path, std::string& productCode, std::string& refusal);

// The same over an image already open: `refusal` says why its first 512 KiB could not be read.
DiscIdentity identifyDisc(DiscImage& image, std::string& productCode, std::string& refusal);

// A product code for a message: it is whatever bytes the file begins with, so each byte outside
// printable ASCII shows as "?"; "(none)" when no code was read.
std::string PrintableProductCode(std::string code);

}  // namespace tessaly
