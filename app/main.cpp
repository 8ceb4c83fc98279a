// zevpix: the desktop picture catalog.
#include <zev/catalog/dlg_app.h>

int main(int argc, char **argv) {
  zev::TDlgApp app(argc, argv);
  return app.Run();
}
