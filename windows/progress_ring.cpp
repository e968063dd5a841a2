#include "windows/progress_ring.h"

#include <QPainter>
#include <QPainterPath>

namespace progress_ring {

QImage Draw_Frame(int percent) {
    const int k = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    QImage frame(Frame_Size, Frame_Size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);

    const QPointF centre(Frame_Size / 2.0, Frame_Size / 2.0);
    const QRectF outer_box(centre.x() - Outer_Radius, centre.y() - Outer_Radius, 2 * Outer_Radius,
                           2 * Outer_Radius);

    p.setBrush(Track_Colour());
    p.drawEllipse(outer_box);

    // The arc is a wedge from the centre; the disc drawn afterwards leaves only its part on
    // the track. A full ring is drawn whole, so that no seam shows at 12 o'clock.
    if (k > 0) {
        QPainterPath arc;
        if (k == 100) {
            arc.addEllipse(outer_box);
        } else {
            // Qt's angles run counter-clockwise from 3 o'clock: start at 90 degrees and
            // sweep a negative angle to go clockwise.
            arc.moveTo(centre);
            arc.arcTo(outer_box, 90.0, -360.0 * k / 100.0);
            arc.closeSubpath();
        }
        p.setBrush(Arc_Colour());
        p.drawPath(arc);
    }

    p.setBrush(Disc_Colour());
    p.drawEllipse(centre, Inner_Radius, Inner_Radius);
    return frame;
}

} // namespace progress_ring
