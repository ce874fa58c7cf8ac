#pragma once
// What other features draw over the time strip's lanes: lines and bands over
// a stretch of time, on some lanes or all, each with its colour, opacity and
// tooltip. A feature hands the strip a whole layer by name and replaces it
// when its data change; the strip draws the layers in the order of their names.
#include <QColor>
#include <QString>

#include <cstdint>

struct StripMarker {
    std::int64_t fromKey = 0; // time keys (FrameTimeKey); equal: a 1-px line
    std::int64_t toKey = 0;
    std::uint32_t lanes =
        0; // one bit per input lane (timeline::LaneOfInput), in every system; 0: every lane shown
    QColor colour;
    double opacity = 1.0;
    bool flag = false; // a small flag above the lanes, in the ruler
    QString tooltip;
    QString text; // written in white at the band's left end, over its lanes, when given
};
