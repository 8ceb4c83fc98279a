// The printouts: the layout rectangle carried onto a page, and the thumbnail
// catalog printed into PDF files that are read back with poppler-utils, so
// the page breaks are checked on what a printer would get.
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zev/printing/page_layout.h>
#include <zev/printing/pdf_tools.h>
#include <zev/printing/printout.h>
#include <zev/store/rez_session.h>

#include "catalog_fixture.h"

namespace {

using zev::testing::EntrySpec;

class PrintoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    zev::EnsurePrintingGui("printing_tests");
    ASSERT_TRUE(dir_.isValid());
  }
  std::string Db() const { return dir_.filePath("catalog.bif").toStdString(); }
  QString Pdf() const { return dir_.filePath("catalog.pdf"); }

  QTemporaryDir dir_;
};

// The keys printed on each page, in order.
std::vector<QStringList> KeysByPage(const QStringList &pages) {
  static const QRegularExpression key(QStringLiteral("IMAGENAME: (\\S+)"));
  std::vector<QStringList> out;
  for (const QString &page : pages) {
    QStringList keys;
    for (auto it = key.globalMatch(page); it.hasNext();)
      keys << it.next().captured(1);
    out.push_back(keys);
  }
  return out;
}

struct RectCase {
  const char *name;
  zev::TPrintLayout layout;
  QSize page;
  QRect expected;
};

TEST(PageLayout, RectangleOnThePage) {
  const RectCase cases[] = {
      // The half-page preset runs 5 pixels past the area's right edge: cut there.
      {"default half page", zev::DefaultPrintLayout(), QSize(1700, 2200), QRect(50, 50, 1650, 1100)},
      {"centred", {170, 220, 42, 55, 86, 110}, QSize(1700, 2200), QRect(420, 550, 860, 1100)},
      {"halves away from zero", {2, 2, 1, 1, 1, 1}, QSize(3, 3), QRect(2, 2, 2, 2)},
      {"past the bottom", {100, 100, 10, 90, 50, 50}, QSize(200, 300), QRect(20, 270, 100, 30)},
      {"no area: the page itself", {0, 0, 10, 20, 30, 40}, QSize(500, 600), QRect(10, 20, 30, 40)},
  };
  for (const RectCase &c : cases)
    EXPECT_EQ(zev::LayoutDeviceRect(c.layout, c.page), c.expected) << c.name;
}

// 25 entries with notes of different lengths: every entry is printed
// exactly once, in index order, each page under its own heading, and the
// PDF has as many pages as there are headings.
TEST_F(PrintoutTest, CatalogPrintsEveryEntryOnce) {
  auto entries = zev::testing::NumberedEntries(25);
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i].note = std::string(i * 37 % 300, char('a' + i % 26));
  ASSERT_TRUE(zev::testing::MakeDatabase(Db(), entries));
  zev::SetDatabasePath(Db());
  zev::TPrintout printout("Thumbnail Catalog", zev::TPrintMode::Catalog);
  std::string error;
  ASSERT_TRUE(zev::PrintToPdf(Pdf().toStdString(), printout, 300, &error)) << error;

  const int pages = zev::pdftest::PageCount(Pdf());
  const QStringList texts = zev::pdftest::PageTexts(Pdf());
  ASSERT_GE(pages, 2);
  ASSERT_EQ(texts.size(), pages);
  QStringList all;
  const auto byPage = KeysByPage(texts);
  for (int p = 0; p < pages; ++p) {
    EXPECT_TRUE(texts[p].contains(
        QStringLiteral("Zevpix v2.1 Image Database Catalog -> 25 entries (page %1)").arg(p + 1)))
        << texts[p].toStdString();
    EXPECT_FALSE(byPage[size_t(p)].isEmpty()) << "page " << p + 1;
    all << byPage[size_t(p)];
  }
  QStringList expected;
  for (const EntrySpec &e : entries)
    expected << QString::fromStdString(e.key);
  EXPECT_EQ(all, expected);
  EXPECT_TRUE(texts[0].contains(QStringLiteral("FILENAME: /pictures/F00.bmp")));
  EXPECT_TRUE(texts[0].contains(QStringLiteral("COMPRESS: none")));
}

// An entry whose note makes it taller than a page is printed alone on its
// page, scaled down so that all of it shows, and the entries around it keep
// their own pages: the job ends.
TEST_F(PrintoutTest, EntryTallerThanAPageIsScaledOntoOnePage) {
  std::vector<EntrySpec> entries = zev::testing::NumberedEntries(3);
  entries[1].note = std::string(4000, 'x') + "LASTPIECE";
  ASSERT_TRUE(zev::testing::MakeDatabase(Db(), entries));
  zev::SetDatabasePath(Db());
  zev::TPrintout printout("Thumbnail Catalog", zev::TPrintMode::Catalog);
  {
    QPdfWriter writer(Pdf());
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                     QPageLayout::Millimeter));
    ASSERT_TRUE(zev::PrintPages(writer, printout));
  }
  const QStringList texts = zev::pdftest::PageTexts(Pdf());
  ASSERT_EQ(zev::pdftest::PageCount(Pdf()), 3);
  const auto byPage = KeysByPage(texts);
  ASSERT_EQ(byPage.size(), 3u);
  EXPECT_EQ(byPage[0], QStringList{QStringLiteral("K00")});
  EXPECT_EQ(byPage[1], QStringList{QStringLiteral("K01")});
  EXPECT_EQ(byPage[2], QStringList{QStringLiteral("K02")});
  EXPECT_TRUE(texts[1].contains(QStringLiteral("LASTPIECE")));
  // The scaled entry stays on its page: its last line is above the bottom.
  const QImage page = zev::pdftest::RenderPage(Pdf(), 2, 40);
  ASSERT_FALSE(page.isNull());
  const QRect ink = zev::pdftest::InkBox(page, [](QRgb c) { return qGray(c) < 128; });
  EXPECT_LT(ink.bottom(), page.height() - 1);
}

// Nothing to print: no PDF is left behind.
TEST_F(PrintoutTest, EmptyDatabasePrintsNothing) {
  ASSERT_TRUE(zev::testing::MakeDatabase(Db(), {}));
  zev::SetDatabasePath(Db());
  zev::TPrintout printout("Thumbnail Catalog", zev::TPrintMode::Catalog);
  std::string error;
  EXPECT_FALSE(zev::PrintToPdf(Pdf().toStdString(), printout, 300, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(QFileInfo::exists(Pdf()));
}

}  // namespace
