// The widget tests' entry: headless, a store of their own, a fixed locale.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/program.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The store lives under XDG_CONFIG_HOME, read once per program: one
  // private folder per test program.
  QTemporaryDir config;
  if (!config.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString runtime = config.filePath(QStringLiteral("runtime"));
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  // Times as the C locale prints them (24 hours, leading zero).
  qunsetenv("LC_ALL");
  qputenv("LC_TIME", "C");
  ::testing::InitGoogleTest(&argc, argv);
  tessary::platform::Application application(argc, argv);
  tessary::app::SetUpProgram();
  return RUN_ALL_TESTS();
}
