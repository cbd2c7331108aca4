// The core's entry points for the browser worker (web/worker/worker.js): the package loaded from
// bytes, a source checked as the window checks it, a build run on the worker's own thread.
// Answers go to the worker's script through Module.tessalyReport.

#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "builder/image_build_job.h"
#include "builder/outcome_messages.h"
#include "builder/output_checks.h"
#include "builder/source_check.h"
#include "iso/image_format.h"
#include "package/patch_package.h"
#include "platform/text.h"
#include "resources/version.h"
#include "ui/message_catalogue.h"
#include "ui/output_choice.h"
#include "ui/save_types.h"
#include "ui/version_text.h"
#include "web/core/web_build_context.h"

namespace tessaly::web {

namespace {

// One package per worker, loaded once; its entries point into the bytes, which live as long.
std::unique_ptr<uint8_t[]> s_packageBytes;
uint32_t s_packageLength = 0;
PatchPackage s_package;

// clang-format off
EM_JS(void, tessaly_post_checked, (int accepted, int messageId, const char* reason, int alreadyTranslated,
                                   const char* sourceFormat, double imageBytes, const char* defaultName,
                                   int canWriteCso, int reasonText), {
    Module.tessalyReport({
        type: 'checked', accepted: accepted !== 0, messageId: messageId, reason: UTF8ToString(reason),
        reasonText: reasonText,
        alreadyTranslated: alreadyTranslated !== 0, sourceFormat: UTF8ToString(sourceFormat),
        imageBytes: imageBytes, defaultName: UTF8ToString(defaultName), canWriteCso: canWriteCso !== 0
    });
});
EM_JS(void, tessaly_post_done, (const char* result, int messageId, const char* failureText, double imageBytes,
                                uint32_t imageCrc, double outputBytes), {
    Module.tessalyReport({
        type: 'done', result: UTF8ToString(result), messageId: messageId, failureText: UTF8ToString(failureText),
        imageBytes: imageBytes, imageCrc: imageCrc >>> 0, outputBytes: outputBytes
    });
});
// clang-format on

// The window's default name for the new image.
std::string DefaultName() {
    const std::wstring version = ShortenVersionText(TESSALY_VERSION_WIDE_TEXT);
    return Utf8FromWide(DefaultOutputFileName(MessageCatalogue::Load(kMsgOutputFileNameFormat), version.c_str()));
}

const char* ResultName(JobResult result) {
    switch (result) {
        case JobResult::Ok: return "ok";
        case JobResult::VerifyFailed: return "verify-failed";
        default: return "error";
    }
}

}  // namespace

}  // namespace tessaly::web

using namespace tessaly;
using namespace tessaly::web;

extern "C" {

// Room for the package's `length` bytes, which the worker copies in before tessaly_load_package;
// null when there is not enough memory.
EMSCRIPTEN_KEEPALIVE uint8_t* tessaly_package_buffer(uint32_t length) {
    s_package.release();
    s_packageBytes.reset(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
    s_packageLength = s_packageBytes ? length : 0;
    return s_packageBytes.get();
}

// Loads the package from the buffer: 0, or the window's text for a corrupt package.
EMSCRIPTEN_KEEPALIVE int tessaly_load_package() {
    s_package.load(s_packageBytes.get(), s_packageLength);
    return s_package.corrupt || !s_packageBytes ? kMsgPackageCorrupt : kMsgNone;
}

// Identifies the source registered under `sourceName` and posts a 'checked' message.
EMSCRIPTEN_KEEPALIVE void tessaly_check(const char* sourceName) {
    const std::filesystem::path source = PathFromUtf8(sourceName);
    const SourceVerdict verdict = CheckSource(source, s_package);
    std::string format;
    try {
        format = ImageFormatName(StoredImageFormat(source));
    } catch (const CFileException&) {
        // The verdict already says that the file cannot be read.
    }
    int messageId = kMsgNone;
    if (!verdict.Accepted())
        messageId = verdict.Unreadable() ? kMsgCannotOpenSource : RefusalMessageFor(verdict.RefusedAs());
    const std::string reason = verdict.reason.empty() ? std::string() : verdict.Line(sourceName);
    tessaly_post_checked(verdict.Accepted(), messageId, reason.c_str(), verdict.alreadyTranslated, format.c_str(),
                         static_cast<double>(PackageImageBytes(s_package)), DefaultName().c_str(), OffersCso(source),
                         verdict.reasonText);
}

// Builds the image of `sourceName` into `outputName` (registered with the file layer), as a CSO
// when `cso` is not 0 (`level` 0: the default level), and posts a 'done' message.
EMSCRIPTEN_KEEPALIVE void tessaly_build(const char* sourceName, const char* outputName, int cso, int level) {
    OutputChoice choice;
    choice.format = cso != 0 ? OutputFormat::Cso : OutputFormat::Iso;
    if (level != 0) choice.level = level;
    BuildOutcome outcome;
    {
        WebBuildContext context(PathFromUtf8(sourceName), PathFromUtf8(outputName), s_package, choice);
        BuildThreadProc(&context);
        outcome = context.Outcome();
    }
    s_package.releaseArchives();
    tessaly_post_done(ResultName(outcome.result), outcome.messageId, outcome.failureText.c_str(),
                      static_cast<double>(outcome.imageBytes), outcome.imageCrc,
                      static_cast<double>(outcome.outputBytes));
}

}  // extern "C"
