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

// A copy of `file` that the user "nobody" can read too, whatever folder the
// tests run in (a checkout may be open to its owner only), in a folder of
// its own that goes when the tests end.
QString ReadableByAnyone(const QString& file);

}  // namespace tessary::test
