/*
 * Keeps a framework-style save dialog's settings, with the filter parsed once into name and
 * pattern pairs. Showing the dialog goes through a replaceable function pointer, which by default
 * is the IFileSaveDialog implementation. DoModal passes the current file type in and copies the
 * chosen path and type back only on IDOK, so a cancelled dialog leaves the earlier result in
 * place. The show function reads the settings through the accessors and m_ofn and maps them onto
 * the COM dialog's options. It releases the COM interfaces it obtains through a scope guard.
 */
#include "platform/win32/file_dialog.h"

#include <shobjidl.h>

#include "platform/win32/wnd.h"

namespace tessaly {

namespace {

// This is shared by every CFileDialog in the process. A replacement set by a test stays in force
// until the previous function is put back.
CFileDialog::ShowFunction s_show = &CFileDialog::ShowSaveDialog;

// Releases a COM interface when it goes out of scope.
template <class T>
struct ComRelease {
    T* p = nullptr;
    ~ComRelease() {
        if (p != nullptr) p->Release();
    }
};

}  // namespace

CFileDialog::CFileDialog(const wchar_t* defaultExtension, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, CWnd* parent)
    : m_fileName(fileName != nullptr ? fileName : L""),
      m_filters(ParseFilter(filter)),
      m_owner(parent != nullptr ? parent->m_hWnd : nullptr) {
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.hwndOwner = m_owner;
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = defaultExtension;
}

std::vector<CFileDialog::FileTypeFilter> CFileDialog::ParseFilter(const wchar_t* filter) {
    std::vector<FileTypeFilter> recipes;
    if (filter == nullptr) return recipes;
    std::vector<std::wstring> parts;
    std::wstring part;
    // Each "|" ends a part, so text after the last "|" is dropped. For example, "Patch|*.tsp||"
    // yields the parts "Patch" and "*.tsp", and the empty part at the second "|" stops the scan.
    for (const wchar_t* c = filter; *c != L'\0'; ++c) {
        if (*c != L'|') {
            part += *c;
            continue;
        }
        if (part.empty()) break;  // "||": the end of the list
        parts.push_back(part);
        part.clear();
    }
    // Parts are taken in pairs. A final name without a pattern is ignored.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) recipes.push_back({parts[i], parts[i + 1]});
    return recipes;
}

INT_PTR CFileDialog::DoModal() {
    std::wstring path;
    // A value of 0 means no preferred type; ShowSaveDialog then leaves the dialog's own choice.
    UINT typeIndex = m_ofn.nFilterIndex;
    const INT_PTR result = s_show(*this, path, typeIndex);
    if (result == IDOK) {
        m_pathName = path;
        m_ofn.nFilterIndex = typeIndex;
    }
    return result;
}

CFileDialog::ShowFunction CFileDialog::SetShowFunction(ShowFunction show) {
    const ShowFunction previous = s_show;
    s_show = show;
    return previous;
}

INT_PTR CFileDialog::ShowSaveDialog(const CFileDialog& dialog, std::wstring& path, UINT& typeIndex) {
    // The dialog is a COM object; balance our own initialisation (S_FALSE: already initialised).
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INT_PTR result = IDCANCEL;
    {
        ComRelease<IFileSaveDialog> save;
        if (SUCCEEDED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                         reinterpret_cast<void**>(&save.p)))) {
            const OPENFILENAMEW& ofn = dialog.m_ofn;
            FILEOPENDIALOGOPTIONS options = 0;
            save.p->GetOptions(&options);
            // FOS_FORCEFILESYSTEM limits the choice to file system items, so SIGDN_FILESYSPATH can
            // give a real path.
            options |= FOS_FORCEFILESYSTEM;
            if (ofn.Flags & OFN_OVERWRITEPROMPT) {
                options |= FOS_OVERWRITEPROMPT;
            } else {
                options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_OVERWRITEPROMPT);
            }
            save.p->SetOptions(options);

            std::vector<COMDLG_FILTERSPEC> types;
            // The specs point into the dialog's own strings, which live for the whole call.
            for (const FileTypeFilter& recipe : dialog.Filters()) types.push_back({recipe.name.c_str(), recipe.pattern.c_str()});
            if (!types.empty()) save.p->SetFileTypes(static_cast<UINT>(types.size()), types.data());
            if (!types.empty() && ofn.nFilterIndex > 0) save.p->SetFileTypeIndex(ofn.nFilterIndex);
            if (ofn.lpstrDefExt != nullptr) save.p->SetDefaultExtension(ofn.lpstrDefExt);
            if (!dialog.FileName().empty()) save.p->SetFileName(dialog.FileName().c_str());
            if (ofn.lpstrTitle != nullptr) save.p->SetTitle(ofn.lpstrTitle);
            if (ofn.lpstrInitialDir != nullptr && ofn.lpstrInitialDir[0] != L'\0') {
                ComRelease<IShellItem> folder;
                if (SUCCEEDED(::SHCreateItemFromParsingName(ofn.lpstrInitialDir, nullptr, IID_IShellItem,
                                                            reinterpret_cast<void**>(&folder.p))))
                    save.p->SetFolder(folder.p);
            }

            ComRelease<IShellItem> chosen;
            if (SUCCEEDED(save.p->Show(dialog.Owner())) && SUCCEEDED(save.p->GetResult(&chosen.p))) {
                PWSTR name = nullptr;
                // A chosen item without a file system path leaves the result as IDCANCEL.
                if (SUCCEEDED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
                    path = name;
                    UINT chosenType = 0;
                    if (SUCCEEDED(save.p->GetFileTypeIndex(&chosenType))) typeIndex = chosenType;
                    ::CoTaskMemFree(name);
                    result = IDOK;
                }
            }
        }
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result;
}

}  // namespace tessaly
