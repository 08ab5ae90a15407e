// The program entry: the application object, the four windows in order,
// the message loop until the main window closes.
#include <memory>

#include "Tessary_ps.h"
#include "Tessary_ps2.h"
#include "Tessary_ps3.h"
#include "Tessary_psSetup.h"
#include "app/program.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  tessary::platform::Application application(argc, argv);
  tessary::app::SetUpProgram();
  // Created in this order and owned here until the program ends; the main
  // window's creation runs FormCreate before the others exist.
  const auto tessary_window = std::make_unique<TTessary>();
  Tessary = tessary_window.get();
  const auto form1 = std::make_unique<TForm1>();
  Form1 = form1.get();
  const auto form2 = std::make_unique<TForm2>();
  Form2 = form2.get();
  const auto fsetup = std::make_unique<TFSetup>();
  FSetup = fsetup.get();
  const int code = application.Run(*Tessary);
  FSetup = nullptr;
  Form2 = nullptr;
  Form1 = nullptr;
  Tessary = nullptr;
  return code;
}
