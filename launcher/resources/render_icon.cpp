// Build-time helper: renders the program's SVG icon into a square PNG.
// Usage: render_icon <in.svg> <out.png> <size>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_icon <in.svg> <out.png> <size>\n");
    return 2;
  }
  // Text that is not a number converts to 0, so the range check below refuses it too.
  const int size = QString::fromLocal8Bit(argv[3]).toInt();
  if (size <= 0 || size > 1024) {
    std::fprintf(stderr, "render_icon: bad size %s\n", argv[3]);
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before the icon is drawn over it.
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved, so that drawing is complete by
    // then.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "render_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
