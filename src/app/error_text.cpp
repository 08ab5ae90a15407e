/*
 * Builds the sentence a user reads for a core error: ErrorText picks the wording by the error's
 * kind and decodes its parts by where they came from. Paths, value names and reasons go through
 * Bytes and are read as UTF-8, whereas text taken from a log is read as Windows-1251. No state is
 * kept, so the result depends on the error alone.
 */
#include "app/error_text.h"

#include <QByteArray>
#include <string>

#include "app/cp1251_text.h"

namespace tessary::app {

namespace {

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The core's paths and the system's reasons are UTF-8 on every system; on
// Windows QFile::decodeName and fromLocal8Bit would read the ANSI code page.
QString Path(const std::string& path) { return QString::fromUtf8(Bytes(path)); }

QString Name(const std::string& name) { return QString::fromUtf8(Bytes(name)); }

}  // namespace

QString ErrorText(const tessary::Error& error) {
  const std::string& subject = error.subject();
  switch (error.kind()) {
    case tessary::ErrorKind::kCannotOpen:
      return QStringLiteral("Cannot open file ") + Path(subject);
    case tessary::ErrorKind::kCannotRead:
    case tessary::ErrorKind::kGotShorter:
      return QStringLiteral("Cannot read file ") + Path(subject) + QStringLiteral(": ") +
             QString::fromUtf8(Bytes(error.reason()));
    case tessary::ErrorKind::kInvalidTime:
      return QLatin1Char('\'') + FromCp1251(subject) + QStringLiteral("' is not a valid time");
    case tessary::ErrorKind::kInvalidDataType:
      return QStringLiteral("Invalid data type for '") + Name(subject) + QLatin1Char('\'');
    case tessary::ErrorKind::kFailedToSetData:
      return QStringLiteral("Failed to set data for '") + Name(subject) + QLatin1Char('\'');
    // An empty subject names no file, so the error's own message is shown rather than a sentence
    // that breaks off.
    case tessary::ErrorKind::kOutOfMemory:
      return subject.empty()
                 ? QString::fromUtf8(error.what())
                 : QStringLiteral("Not enough memory for the session table of ") + Path(subject);
    case tessary::ErrorKind::kCompressedData:
      return Path(subject) + QString::fromUtf8(Bytes(error.reason()));
    case tessary::ErrorKind::kOther:
      return FromCp1251(subject);
  }
  // Reached only by a kind the switch does not list; having no default label lets compilers warn
  // of one.
  return FromCp1251(error.what());
}

}  // namespace tessary::app
