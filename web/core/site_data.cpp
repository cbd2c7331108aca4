// Writes the page's data files from the program's own tables, at build time (run by node):
//   texts.json       every message of resources/messages.inc: "ids" gives each name its id, for the
//                    page's and the worker's own texts; "texts" gives each id its text, for those
//                    too and for the ids the core reports;
//   hot-spots.json   the picture's link areas (ui/hot_spot.cpp) with their pages;
//   build-info.json  the version, as the window shows it too, and the picture's size.
// Usage: tessaly-site-data OUTPUT_FOLDER

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "resources/messages.h"
#include "resources/version.h"
#include "ui/hot_spot.h"
#include "ui/picture_placement.h"
#include "ui/version_text.h"

namespace tessaly::web {
namespace {

// A JSON string: quotes, backslashes and control characters escaped, UTF-8 passed through.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Texts() {
    std::string ids;
    std::string texts;
    const char* separator = "\n";
#define MESSAGE(id, name, text)                                                    \
    ids += separator + JsonString(#name) + ": " + std::to_string(id);              \
    texts += separator + JsonString(std::to_string(id)) + ": " + JsonString(text); \
    separator = ",\n";
#include "resources/messages.inc"
#undef MESSAGE
    return "{\"ids\": {" + ids + "\n},\n\"texts\": {" + texts + "\n}}\n";
}

// The areas that are drawn on the picture; an entry without vertices has no area and is left out.
std::string HotSpots() {
    std::string json = "[";
    const char* separator = "\n";
    for (const HotSpot& spot : kHotSpots) {
        if (spot.polygon[0].x == kHotSpotEndOfPolygon) continue;
        json += separator;
        json += "{\"polygon\": [";
        for (int i = 0; i < kHotSpotVertices && spot.polygon[i].x != kHotSpotEndOfPolygon; ++i)
            json += (i == 0 ? "[" : ", [") + std::to_string(spot.polygon[i].x) + ", " +
                    std::to_string(spot.polygon[i].y) + "]";
        json += "], \"url\": " + JsonString(Utf8FromWide(spot.page)) + "}";
        separator = ",\n";
    }
    return json + "\n]\n";
}

std::string BuildInfo() {
    return "{\"version\": " + JsonString(TESSALY_VERSION_TEXT) +
           ", \"versionText\": " + JsonString(Utf8FromWide(ShortenVersionText(TESSALY_VERSION_WIDE_TEXT))) +
           ", \"pictureWidth\": " + std::to_string(kPictureWidth) +
           ", \"pictureHeight\": " + std::to_string(kPictureHeight) + "}\n";
}

bool Write(const std::string& folder, const char* name, const std::string& json) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << json;
    out.close();
    if (out) return true;
    std::cerr << "tessaly-site-data: cannot write " << folder << "/" << name << "\n";
    return false;
}

}  // namespace
}  // namespace tessaly::web

int main(int argc, char** argv) {
    using namespace tessaly::web;
    if (argc != 2) {
        std::cerr << "usage: tessaly-site-data OUTPUT_FOLDER\n";
        return 64;
    }
    const bool ok = Write(argv[1], "texts.json", Texts()) && Write(argv[1], "hot-spots.json", HotSpots()) &&
                    Write(argv[1], "build-info.json", BuildInfo());
    return ok ? 0 : 1;
}
