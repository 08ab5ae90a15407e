#pragma once

#include <QString>
#include <functional>

namespace tessary::test {

// Ways the store can refuse to be written.
enum class Unwritable {
  kReadOnlyFolder,    // the folder of the store file
  kReadOnlyFile,      // the store file itself
  kFolderInItsPlace,  // a folder where the store file should be
};
inline constexpr Unwritable kUnwritableKinds[] = {
    Unwritable::kReadOnlyFolder, Unwritable::kReadOnlyFile, Unwritable::kFolderInItsPlace};
const char* Name(Unwritable how);

// What WithUnwritableStore returns when it cannot run `body` as a user
// that permissions apply to.
extern const QString kSkipped;

// Makes the existing store unwritable in that way, runs `body` and returns
// its result; afterwards the store is writable again (the folder case
// leaves no store). Root ignores permissions, so under root a read-only
// case runs `body` in a child process as the user "nobody".
QString WithUnwritableStore(Unwritable how, const std::function<QString()>& body);

}  // namespace tessary::test
