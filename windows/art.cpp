/*
 * Artwork pictures are either SVG resources named by file and rendered lazily at each drawn size,
 * or bitmaps made at run time. Renderer keeps one QSvgRenderer per file for the program's life.
 * Load_Art_Pixmap renders through that renderer into QPixmapCache, keyed by file and size, so
 * repeated draws at one size reuse a pixmap. Paint works out a proportion-kept, centred size from
 * Natural_Size and then asks Pixmap for exactly that size.
 */
#include "windows/art.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRect>
#include <QSvgRenderer>
#include <memory>

namespace {
// One renderer per artwork file, made on first use (UI thread only); null for a missing file.
QSvgRenderer* Renderer(const QString& file_name) {
    // Held through shared_ptr because QHash values must be copyable and a QSvgRenderer is not;
    // entries are never removed, so returned pointers stay valid.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(file_name);
    if (found == renderers.end()) {
        const QString path = QStringLiteral(":/art/") + file_name;
        std::shared_ptr<QSvgRenderer> renderer;
        if (QFile::exists(path)) {
            renderer = std::make_shared<QSvgRenderer>(path);
            if (!renderer->isValid()) renderer.reset();
        }
        // A missing or unparsable file is stored as null too, so later lookups skip the file
        // check.
        found = renderers.insert(file_name, renderer);
    }
    return found.value().get();
}
} // namespace

Art Art::File(const QString& file_name) {
    Art art;
    art.file_ = file_name;
    return art;
}

Art Art::Bitmap(const QPixmap& pixmap) {
    Art art;
    art.bitmap_ = pixmap;
    return art;
}

bool Art::Is_Null() const {
    if (!file_.isEmpty()) return Renderer(file_) == nullptr;
    return bitmap_.isNull();
}

QSize Art::Natural_Size() const {
    if (!file_.isEmpty()) {
        const QSvgRenderer* renderer = Renderer(file_);
        return renderer ? renderer->defaultSize() : QSize();
    }
    return bitmap_.size();
}

QPixmap Art::Pixmap(QSize size) const {
    if (!file_.isEmpty()) return Load_Art_Pixmap(file_, size);
    if (bitmap_.isNull() || size.isEmpty()) return QPixmap();
    // An exact size returns the pixmap itself; other sizes are stretched without keeping
    // proportions, which Paint avoids by passing a proportion-kept size.
    if (bitmap_.size() == size) return bitmap_;
    return bitmap_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void Art::Paint(QPainter& painter, const QRect& target) const {
    const QSize natural = Natural_Size();
    if (natural.isEmpty() || target.isEmpty()) return;
    // E.g. natural 100×50 in target (0,0,80,80): size 80×40, origin (0,20).
    const QSize size = natural.scaled(target.size(), Qt::KeepAspectRatio);
    const QPoint origin(target.left() + (target.width() - size.width()) / 2,
                        target.top() + (target.height() - size.height()) / 2);
    const QPixmap pixmap = Pixmap(size);
    if (!pixmap.isNull()) painter.drawPixmap(origin, pixmap);
}

bool Art::operator==(const Art& other) const {
    // Bitmaps match by cache key, so copies of one pixmap are equal but separately made pixmaps
    // with equal pixels are not.
    return file_ == other.file_ && bitmap_.cacheKey() == other.bitmap_.cacheKey();
}

Picture_Strip Load_Strip(const QString& base, int count) {
    Picture_Strip strip;
    for (int i = 0; i < count; ++i)
        strip.push_back(
            Art::File(base + QLatin1Char('_') + QString::number(i) + QStringLiteral(".svg")));
    return strip;
}

QPixmap Load_Art_Pixmap(const QString& file_name, QSize size) {
    QSvgRenderer* renderer = Renderer(file_name);
    if (!renderer || size.isEmpty()) return QPixmap();
    const QString key =
        QStringLiteral("art:%1:%2x%3").arg(file_name).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared to transparent before the SVG is drawn
    // over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer->render(&painter, QRectF(0, 0, size.width(), size.height()));
    painter.end();
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
