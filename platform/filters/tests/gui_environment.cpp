// Texts are drawn only once a QGuiApplication exists (fonts need one): the
// tests run with one on the offscreen platform.
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "filters_tests";
    static char *argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

private:
  QGuiApplication *app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment *const gEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
