// Writes a Windows icon file of a picture, at the sizes in which Windows shows a program:
//   kova_make_icon PICTURE ICON
// Each image is the picture scaled to fit a square of that size, centred, stored as a PNG of
// 8 bits per channel (Windows reads PNG images of an icon from Vista on). Sizes above the
// picture's own are left out, but for the smallest. Exits with 1 when the picture cannot
// be read or the icon not written, 2 for wrong arguments.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void appendLittleEndian(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kova_make_icon PICTURE ICON\n");
        return 2;
    }
    const QString pictureFile = QString::fromLocal8Bit(argv[1]);
    const QString iconFile = QString::fromLocal8Bit(argv[2]);
    const QImage picture = QImage(pictureFile).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "kova_make_icon: cannot read the picture %s\n", argv[1]);
        return 1;
    }

    const int largest = std::max(picture.width(), picture.height());
    std::vector<std::pair<int, QByteArray>> images;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        if (size > largest && !images.empty())
            break;
        const QImage scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // What lies outside the picture stays transparent.
        const QImage square =
            scaled.copy((scaled.width() - size) / 2, (scaled.height() - size) / 2, size, size);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        if (!square.save(&png, "PNG")) {
            std::fprintf(stderr, "kova_make_icon: cannot make the %dx%d image\n", size, size);
            return 1;
        }
        images.emplace_back(size, png.data());
    }

    // The icon directory (reserved, type 1 for an icon, the number of images), one entry of
    // 16 bytes per image (width and height, 0 for 256; colour count; reserved; planes; bits
    // per pixel; size; offset), then the images.
    QByteArray icon;
    appendLittleEndian(icon, 0, 2);
    appendLittleEndian(icon, 1, 2);
    appendLittleEndian(icon, static_cast<std::uint32_t>(images.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& [size, png] : images) {
        appendLittleEndian(icon, size % 256, 1);
        appendLittleEndian(icon, size % 256, 1);
        appendLittleEndian(icon, 0, 1);
        appendLittleEndian(icon, 0, 1);
        appendLittleEndian(icon, 1, 2);
        appendLittleEndian(icon, 32, 2);
        appendLittleEndian(icon, static_cast<std::uint32_t>(png.size()), 4);
        appendLittleEndian(icon, offset, 4);
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& image : images)
        icon.append(image.second);

    QFile out(iconFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(icon) != icon.size() || !out.flush()) {
        std::fprintf(stderr, "kova_make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
