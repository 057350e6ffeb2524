// The one converter from the program's "|"-separated file filters to Qt name filters.
#include "platform/framework/filedialog.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilter, ConvertsEveryFormTheProgramWrites) {
  const QString kAllSupported =
      "BMP|*.bmp;*.dib|JPEG|*.jpg;*.jpeg;*.jpe|PNG|*.png|GIF|*.gif|TIFF|*.tif;*.tiff|All Supported Formats|"
      "*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.tif;*.tiff|All Files|*.*||";
  const struct {
    QString filter;
    QStringList expected;
  } cases[] = {
      {"MP4|*.mp4||", {"MP4 (*.mp4 *.MP4)"}},
      {"MP4|*.mp4|All Files|*.*||", {"MP4 (*.mp4 *.MP4)", "All Files (*)"}},
      {QString::fromUtf8("MP4\0*.mp4\0\0", 11), {"MP4 (*.mp4 *.MP4)"}},  // NUL-separated, same length
      {"A|*.a", {"A (*.a *.A)"}},                                         // no closing pair
      {"A|*.a|B", {"A (*.a *.A)"}},                                       // a description without patterns
      {"Nothing||A|*.a||", {"A (*.a *.A)"}},                              // an empty pattern list is dropped
      {"Images| *.png ; *.gif ||", {"Images (*.png *.PNG *.gif *.GIF)"}},
      {"Mixed|*.Mp4||", {"Mixed (*.Mp4 *.mp4 *.MP4)"}},
      {"Any|*.mp4;*.*||", {"Any (*)"}},
      {"Video (H.264)|*.mp4||", {"Video (H.264) (*.mp4 *.MP4)"}},
      {"|*.txt||", {"*.txt (*.txt *.TXT)"}},
      {"", {}},
      {"||MP4|*.mp4", {}},  // the closing pair ends the list
  };
  for (const auto &c : cases) EXPECT_EQ(fw::ConvertFileFilter(c.filter), c.expected) << c.filter.toStdString();

  const QStringList all = fw::ConvertFileFilter(kAllSupported);
  ASSERT_EQ(all.size(), 7);
  EXPECT_EQ(all[1], "JPEG (*.jpg *.JPG *.jpeg *.JPEG *.jpe *.JPE)");
  EXPECT_TRUE(all[5].startsWith("All Supported Formats (*.bmp *.BMP *.dib"));
  EXPECT_EQ(all[6], "All Files (*)");
}

}  // namespace
