/*
 * Builds the messages of CFileException. A failed OS operation names the operation and the file,
 * and appends the system's text when osError is nonzero. Damaged gives a DataDamaged exception
 * with osError 0 and the caller's detail.
 */
#include "platform/exceptions.h"

#include <system_error>

namespace tessaly {

namespace {
std::string describe(int osError, const std::string& fileName, const char* operation) {
    std::string text = std::string(operation) + " failed on '" + fileName + "'";
    // With osError 0 the text stops after the file name, as in "read failed on 'a.iso'".
    if (osError != 0) text += ": " + std::system_category().message(osError);
    return text;
}
}  // namespace

CFileException::CFileException(Cause cause, int osError, std::string fileName, const char* operation)
    : CException(describe(osError, fileName, operation)),
      m_cause(cause),
      m_osError(osError),
      m_fileName(std::move(fileName)) {}

CFileException::CFileException(std::string fileName, std::string what)
    : CException(std::move(what)), m_cause(Cause::DataDamaged), m_osError(0), m_fileName(std::move(fileName)) {}

CFileException CFileException::Damaged(std::string fileName, const std::string& detail) {
    std::string what = "damaged data in '" + fileName + "': " + detail;
    return CFileException(std::move(fileName), std::move(what));
}

}  // namespace tessaly
