// The main dialog's side of a drop: identifying the image, choosing the output, starting the build.

#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "builder/outcome_messages.h"
#include "builder/output_checks.h"
#include "builder/source_check.h"
#include "iso/disc_identity.h"
#include "platform/file_identity.h"
#include "platform/text.h"
#include "platform/win32/file_dialog.h"
#include "ui/message_catalogue.h"
#include "ui/output_choice.h"
#include "ui/save_types.h"
#include "ui/shell_seams.h"
#include "ui/tessaly_dlg.h"

namespace tessaly {

void CTessaly_Dlg::OnDropFiles(HDROP drop) {
    wchar_t dropped[MAX_PATH] = {};
    // Without a buffer: the length the whole name needs, 0 when the drop carries no file at all.
    const UINT needed = ::DragQueryFileW(drop, 0, nullptr, 0);
    if (needed > 0 && needed < MAX_PATH) ::DragQueryFileW(drop, 0, dropped, MAX_PATH);
    ::DragFinish(drop);
    if (needed == 0) return;  // nothing was dropped: nothing to answer
    std::wmemcpy(m_sourcePath, dropped, MAX_PATH);
    SetActiveWindow();
    SetForegroundWindow();
    if (needed >= MAX_PATH) {
        // A cut name could be another file: refuse it whole rather than open what it names.
        const std::wstring text = std::wstring(MessageCatalogue::Load(kMsgWrongDisc)) +
                                  L"\n\nThe file's path is longer than the " + std::to_wstring(MAX_PATH - 1) +
                                  L" characters this program can open; move the image to a shorter path.";
        MessageBox(text.c_str(), MessageCatalogue::Load(kMsgCaptionError), MB_OK | MB_ICONERROR);
        return;
    }

    std::string productCode;
    std::string unreadable;  // a compressed image's header or a damaged block
    const MessageId refusal = RefusalMessageFor(identifyDisc(SourcePath(), productCode, unreadable));
    if (refusal != kMsgNone) {
        std::wstring text = MessageCatalogue::Load(refusal);
        // A packed file is named below the text, with what to give instead; a compressed image
        // that cannot be read says why.
        if (const auto packed = PackedFormatReason(SourcePath()))
            text += L"\n\n'" + SourcePath().filename().wstring() + L"' " + WideFromUtf8(*packed);
        else if (!unreadable.empty())
            text += L"\n\n" + WideFromUtf8(unreadable);
        MessageBox(text.c_str(), MessageCatalogue::Load(kMsgCaptionError), MB_OK | MB_ICONERROR);
        return;
    }
    m_statusText->SetWindowText(MessageCatalogue::Load(kMsgStatusChooseOutput));
    // A compressed source may be answered in kind; the image stays the default type.
    const bool offerCso = OffersCso(SourcePath());

    for (;;) {
        // Catalogue texts live in a ring of slots: the dialog keeps copies of its own.
        const std::wstring extension = MessageCatalogue::Load(kMsgOutputExtension);
        const std::wstring fileName =
            DefaultOutputFileName(MessageCatalogue::Load(kMsgOutputFileNameFormat), m_versionText);
        const std::wstring isoFilter = MessageCatalogue::Load(kMsgOutputFilter);
        const std::wstring filter =
            SaveDialogFilter(isoFilter, offerCso ? MessageCatalogue::Load(kMsgOutputFilterCso) : L"", offerCso);
        const std::wstring title = MessageCatalogue::Load(kMsgOutputDialogTitle);
        std::vector<wchar_t> folder(std::wcslen(m_sourcePath) + 1);
        GetParentDirectory(m_sourcePath, folder.data());

        CFileDialog dialog(extension.c_str(), fileName.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           filter.c_str(), this);
        dialog.m_ofn.lpstrTitle = title.c_str();
        dialog.m_ofn.lpstrInitialDir = folder[0] != L'\0' ? folder.data() : nullptr;
        if (dialog.DoModal() != IDOK) {
            m_statusText->SetWindowText(MessageCatalogue::Load(kMsgStatusDropSource));
            return;
        }
        m_outputChoice.format = SaveTypeFormat(dialog.m_ofn.nFilterIndex, offerCso);
        const std::wstring chosen = offerCso ? PathForFormat(dialog.GetPathName(), m_outputChoice.format)
                                             : dialog.GetPathName();
        const size_t length = std::min(chosen.size(), kWindowTextLength);
        std::wmemcpy(m_outputPath, chosen.c_str(), length);
        m_outputPath[length] = L'\0';

        // Any alias of the source counts too: the job would truncate the user's only image.
        const bool sameAsSource = IsSamePath(m_outputPath, m_sourcePath) || IsSameFile(OutputPath(), SourcePath());
        const OutputVerdict verdict =
            JudgeOutput(sameAsSource, seams::AvailableBytes(OutputPath()), RequiredFreeBytes(*m_package));
        if (verdict == OutputVerdict::Accept) break;
        const MessageId refused = verdict == OutputVerdict::SameAsSource ? kMsgOutputIsSource : kMsgNotEnoughSpace;
        MessageBox(MessageCatalogue::Load(refused), MessageCatalogue::Load(kMsgCaptionNotice),
                   MB_OK | MB_ICONINFORMATION);
    }
    StartBuild();
}

}  // namespace tessaly
