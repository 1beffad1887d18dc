// Small line drawings on a 16-unit grid, scaled to the size asked for.
#include "platform/ui/qt/images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace ui::qt {

namespace {

// The palette shared by the drawing helpers below. Each helper draws in the 16-unit grid that
// Render scales to the pixmap, so several helpers can be layered in one pass to build a single
// picture.
const QColor kInk(0x33, 0x33, 0x33);
const QColor kBlue(0x33, 0x66, 0x99);
const QColor kGreen(0x2e, 0x9e, 0x3e);
const QColor kRed(0xc8, 0x32, 0x28);
const QColor kOrange(0xe8, 0x8a, 0x1a);
const QColor kFolder(0xe8, 0xc0, 0x4a);
const QColor kGrey(0x9a, 0x9a, 0x9a);

// A page whose top-right corner is cut from (10,1.5) to (13,4.5), with three text lines at y 6,
// 8.5 and 11. Pens and brushes stay set on the painter after a helper returns, so every helper
// sets its own before it draws.
void Sheet(QPainter &p, const QColor &fill, const QColor &lines)
{
    QPainterPath page;
    page.moveTo(3, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(13, 4.5);
    page.lineTo(13, 14.5);
    page.lineTo(3, 14.5);
    page.closeSubpath();
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(fill);
    p.drawPath(page);
    p.setPen(QPen(lines, 1.0));
    for (double y : {6.0, 8.5, 11.0})
        p.drawLine(QPointF(5, y), QPointF(11, y));
}

// A wrench laid over the sheet's lower right. The brush is cleared so the ring at (13.2,10.3) is
// an outline over the page, not a filled disc.
void Wrench(QPainter &p)
{
    p.setPen(QPen(kRed, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 14), QPointF(14, 9.5));
    p.setPen(QPen(kRed, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(13.2, 10.3), 2.0, 2.0);
}

// A pencil along the lower-right diagonal. Changed and ChangedService draw it last, so it sits on
// top of the sheet and the wrench.
void Pencil(QPainter &p)
{
    p.setPen(QPen(kOrange.darker(140), 0.6));
    p.setBrush(kOrange);
    QPolygonF pen;
    pen << QPointF(8, 13) << QPointF(13.5, 7.5) << QPointF(15, 9) << QPointF(9.5, 14.5)
        << QPointF(7.5, 15);
    p.drawPolygon(pen);
}

// The back, with its tab, takes a darker fill than the front. The front panel is a rectangle when
// closed and a slanted shape shifted right at the top when open; both share the bottom edge at y
// 13.5.
void Folder(QPainter &p, bool open)
{
    p.setPen(QPen(kFolder.darker(160), 0.8));
    p.setBrush(kFolder.darker(115));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kFolder);
    QPolygonF front;
    if (open)
        front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
    else
        front << QPointF(1.5, 6.5) << QPointF(14.5, 6.5) << QPointF(14.5, 13.5) << QPointF(1.5, 13.5);
    p.drawPolygon(front);
}

// A plug with its cable; pulled apart with a red gap when offline.
void Plug(QPainter &p, bool connected)
{
    QColor body = connected ? kGreen : kGrey;
    p.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1, 8), QPointF(4, 8));
    p.drawLine(QPointF(12, 8), QPointF(15, 8));
    p.setPen(QPen(body.darker(150), 0.8));
    p.setBrush(body);
    // Each half shrinks by gap/2. Offline, with a gap of 1.6, the left half spans 3.5 to 6.7 and
    // the right half starts at 9.3, and the two prongs stretch from 6.7 to 9.3 across the gap.
    // Connected, the halves span 3.5 to 7.5 and 8.5 to 12.5.
    double gap = connected ? 0 : 1.6;
    p.drawRoundedRect(QRectF(3.5, 5, 4 - gap / 2, 6), 1, 1);
    p.drawRoundedRect(QRectF(8.5 + gap / 2, 5, 4 - gap / 2, 6), 1, 1);
    p.setPen(QPen(body.darker(150), 1.0));
    p.drawLine(QPointF(7.5 - gap / 2, 6.5), QPointF(8.5 + gap / 2, 6.5));
    p.drawLine(QPointF(7.5 - gap / 2, 9.5), QPointF(8.5 + gap / 2, 9.5));
    if (!connected) {
        p.setPen(QPen(kRed, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 2), QPointF(10, 14));
    }
}

// The shackle is the top half of an ellipse, from 0 to 180 degrees in Qt's sixteenths of a degree.
// It ends at y 10, where the body drawn after it begins, so it stands on the body's top edge.
void Lock(QPainter &p)
{
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(9, 7, 5, 6), 0, 180 * 16);
    p.setPen(QPen(kInk, 0.6));
    p.setBrush(kGrey);
    p.drawRect(QRectF(8.5, 10, 6, 5));
}

// A blue case with a white shutter along its top and a light grey label at its bottom.
void Floppy(QPainter &p)
{
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 1, 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 2, 7, 4.5));
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    p.drawRect(QRectF(4, 9, 8, 5));
}

// The shaft runs from from to to. Then two 4-unit barbs are copied from the reversed line l and
// turned 35 degrees to each side of it. For Write's arrow, (0.5,8.5) to (7,8.5), l points left at
// 180 degrees, so the barbs lie at 215 and 145 degrees from the tip.
void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    QLineF l(to, from);
    QLineF a = l, b = l;
    a.setLength(4);
    b.setLength(4);
    a.setAngle(l.angle() + 35);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// A box at x 6 to 15 with a blue screen and a green light. It sits right of centre so Write's
// arrow, ending at x 7, reaches its left edge.
void Device(QPainter &p)
{
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(QColor(0xd8, 0xdc, 0xe0));
    p.drawRoundedRect(QRectF(6, 3, 9, 11), 1, 1);
    p.setBrush(kBlue);
    p.drawRect(QRectF(7.5, 4.5, 6, 3));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(10.5, 11), 1.2, 1.2);
}

// The arc starts at 60 degrees and sweeps 270, leaving a gap at the upper right where the
// triangular head sits. The pen is removed so the head is drawn as fill only.
void Reload(QPainter &p)
{
    p.setPen(QPen(kGreen, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
    p.setBrush(kGreen);
    p.setPen(Qt::NoPen);
    QPolygonF head;
    head << QPointF(10, 1) << QPointF(14, 4.5) << QPointF(9, 6.5);
    p.drawPolygon(head);
}

// Paper above and below a grey body, with a green light drawn as a filled dot without an outline.
void Printer(QPainter &p)
{
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(0x88, 0x88, 0x88));
    p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10, 7, 4.5));
    p.setPen(QPen(kInk, 0.7));
    p.drawLine(QPointF(6, 12), QPointF(10, 12));
    p.setBrush(kGreen);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(12.5, 8), 0.8, 0.8);
}

// The glass colour is the only difference between Search, SearchActive and SearchBusy. The handle
// is drawn first so the lens covers its inner end.
void Magnifier(QPainter &p, const QColor &glass)
{
    p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(glass);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
}

// A tile showing the name's first character in upper case. The font's pixel size is in grid units
// under the painter's scale, so the letter grows with the pixmap. An empty name leaves the tile
// blank.
void Letter(QPainter &p, const QString &name)
{
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(QColor(0xe4, 0xea, 0xf0));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kBlue);
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, name.left(1).toUpper());
}

// Draw composes the helpers per Shape. Offline and Disconnect draw the same picture, as do
// Connected and Connect; the first of each pair is reached through TreeImage and the second
// through ShapeOfName.
enum class Shape {
    None, Service, Parameter, Changed, ChangedService, Group, Offline, ReadOnly, Connected,
    Open, Save, Disconnect, Connect, Write, ReloadFile, Print, SearchActive, SearchBusy, Search, Letter
};

// None draws nothing and leaves the pixmap fully transparent.
void Draw(QPainter &p, Shape s, const QString &name)
{
    switch (s) {
    case Shape::Service: Sheet(p, QColor(0xf4, 0xe4, 0xe4), kGrey); Wrench(p); break;
    case Shape::Parameter: Sheet(p, Qt::white, kBlue); break;
    case Shape::Changed: Sheet(p, Qt::white, kBlue); Pencil(p); break;
    case Shape::ChangedService: Sheet(p, QColor(0xf4, 0xe4, 0xe4), kGrey); Wrench(p); Pencil(p); break;
    case Shape::Group: Folder(p, false); break;
    case Shape::Offline: Plug(p, false); break;
    case Shape::ReadOnly: Sheet(p, QColor(0xee, 0xee, 0xee), kGrey); Lock(p); break;
    case Shape::Connected: Plug(p, true); break;
    case Shape::Open: Folder(p, true); break;
    case Shape::Save: Floppy(p); break;
    case Shape::Disconnect: Plug(p, false); break;
    case Shape::Connect: Plug(p, true); break;
    case Shape::Write: Device(p); Arrow(p, QPointF(0.5, 8.5), QPointF(7, 8.5), kOrange); break;
    case Shape::ReloadFile: Reload(p); break;
    case Shape::Print: Printer(p); break;
    case Shape::SearchActive: Magnifier(p, QColor(0xb0, 0xe0, 0xb0)); break;
    case Shape::SearchBusy: Magnifier(p, kOrange); break;
    case Shape::Search: Magnifier(p, QColor(0xd0, 0xe4, 0xf8)); break;
    case Shape::Letter: Letter(p, name); break;
    case Shape::None: break;
    }
}

// The scale maps the 16-unit grid onto the pixmap. At size 24 it is 1.5, so grid point (16,16)
// lands on the pixmap's far corner. The transparent fill keeps everything outside the shapes
// see-through.
QPixmap Render(Shape s, const QString &name, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    Draw(p, s, name);
    return pm;
}

// One pixmap at each of 16, 24 and 32 pixels, from which QIcon picks the size that fits where it
// is shown.
QIcon MakeIcon(Shape s, const QString &name)
{
    QIcon icon;
    for (int size : {16, 24, 32})
        icon.addPixmap(Render(s, name, size));
    return icon;
}

// The tests match substrings of the lower-cased name, and their order decides overlaps.
// "disconnect" contains "connect", so it is tested first. "active" comes before "search", so
// "search_active" gives SearchActive. Any non-empty name that matches nothing becomes a Letter
// tile.
Shape ShapeOfName(const QString &name)
{
    QString n = name.toLower();
    if (n.isEmpty())
        return Shape::None;
    if (n.contains("disconnect") || n.contains("offline"))
        return Shape::Disconnect;
    if (n.contains("connect"))
        return Shape::Connect;
    if (n.contains("open"))
        return Shape::Open;
    if (n.contains("save"))
        return Shape::Save;
    if (n.contains("write"))
        return Shape::Write;
    if (n.contains("reload"))
        return Shape::ReloadFile;
    if (n.contains("print"))
        return Shape::Print;
    if (n.contains("active"))
        return Shape::SearchActive;
    if (n.contains("blink") || n.contains("busy") || n.contains("scan"))
        return Shape::SearchBusy;
    if (n.contains("search"))
        return Shape::Search;
    return Shape::Letter;
}

}  // namespace

// The range check comes before the cache, so any index outside 1 to 8 returns a null icon and is
// never stored. Each valid index is drawn once and then kept for the life of the program; for
// example, index 5 reads shapes[4], the closed folder.
QIcon TreeImage(int index)
{
    static QHash<int, QIcon> cache;
    if (index < 1 || index > 8)
        return {};
    auto it = cache.find(index);
    if (it == cache.end()) {
        static const Shape shapes[] = {Shape::Service, Shape::Parameter, Shape::Changed,
                                       Shape::ChangedService, Shape::Group, Shape::Offline,
                                       Shape::ReadOnly, Shape::Connected};
        it = cache.insert(index, MakeIcon(shapes[index - 1], {}));
    }
    return *it;
}

// Cached by the exact name, because a Letter icon depends on the name's first letter. Names that
// map to None are stored too, as null icons. Names differing only in case get separate entries
// even when they draw the same Shape.
QIcon NamedImage(const QString &name)
{
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Shape s = ShapeOfName(name);
        it = cache.insert(name, s == Shape::None ? QIcon() : MakeIcon(s, name));
    }
    return *it;
}

// Not cached: each call draws afresh at the size asked for.
QPixmap NamedPixmap(const QString &name, int size)
{
    Shape s = ShapeOfName(name);
    return s == Shape::None ? QPixmap() : Render(s, name, size);
}

}  // namespace ui::qt
