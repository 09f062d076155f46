// The tool-button pictures. Each is drawn with a painter on a transparent
// 20 x 20 square (twice that for high-density screens): file and edit
// symbols, and for the effects a small landscape (sky, sun, hill) shown as
// the effect would leave it, or a symbol of what the effect does, with a
// plus or minus badge for the paired commands.
#include "editor/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

namespace {

using TDraw = std::function<void(QPainter&)>;

// Used for the radial layouts below: the settings spokes, the sun rays, the star points and the
// sparkle rays.
constexpr qreal kPi = 3.14159265358979323846;

// The near-black outline colour shared by most pictures.
const QColor kInk(40, 40, 48);
// The three colours below are the defaults of Scene. Keystone and the sun icon reuse them.
const QColor kSky(120, 180, 235);
const QColor kHill(70, 150, 70);
const QColor kSun(250, 200, 40);

// --- building blocks --------------------------------------------------------

// The little landscape the effect icons are made of, tinted or not.
void Scene(QPainter& p, QColor Sky = kSky, QColor Hill = kHill, QColor Sun = kSun) {
  // The fill is drawn with no pen, and the outline is added at the end with no brush. The outline
  // rect (2.5, 3.5, 15, 13) runs along the pixel centres of the fill's border (2, 3, 16, 14), so
  // the 1-unit pen covers whole pixels.
  p.setPen(Qt::NoPen);
  p.setBrush(Sky);
  p.drawRect(QRectF(2, 3, 16, 14));
  p.setBrush(Sun);
  p.drawEllipse(QPointF(13.5, 7.5), 2.5, 2.5);
  p.setBrush(Hill);
  QPainterPath hill;
  hill.moveTo(2, 17);
  hill.lineTo(2, 12);
  // The hill is a closed path. It rises from the bottom-left corner to y 12, swells up and down
  // across the frame, reaches the right edge at y 13 and drops back to y 17 along the frame's
  // bottom.
  hill.cubicTo(6, 8, 9, 9, 12, 12);
  hill.cubicTo(14, 14, 16, 12, 18, 13);
  hill.lineTo(18, 17);
  hill.closeSubpath();
  p.drawPath(hill);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kInk, 1));
  p.drawRect(QRectF(2.5, 3.5, 15, 13));
}

// A floppy disk: its body and the white shutter at its top.
void Disk(QPainter& p, const QRectF& Body, const QRectF& Shutter) {
  // Disk leaves the kInk pen and the white brush set on return. The save icon's label rect draws
  // with that pen, so it gets an outline without setting one.
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(60, 90, 170));
  p.drawRect(Body);
  p.setBrush(Qt::white);
  p.drawRect(Shutter);
}

// A plus or minus in a white disc at the bottom right.
void Badge(QPainter& p, bool Plus) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::white);
  // The disc has centre (15, 15) and radius 4.2, so it spans 10.8 to 19.2 on both axes and stays
  // inside the 20-unit square. Each stroke is 4.8 long; the vertical one is drawn only for Plus.
  p.drawEllipse(QPointF(15, 15), 4.2, 4.2);
  p.setPen(QPen(Plus ? QColor(0, 120, 0) : QColor(190, 0, 0), 1.8));
  p.drawLine(QPointF(12.6, 15), QPointF(17.4, 15));
  if (Plus) p.drawLine(QPointF(15, 12.6), QPointF(15, 17.4));
}

// A short text in the middle of the square.
void Glyph(QPainter& p, const QString& Text, QColor Color, int Pixels, QPointF Centre = {10, 10}) {
  // The painter's current font is copied, resized and made bold, then set on the painter with no
  // save/restore. Later text drawn with p keeps that size and weight. The 20 x 20 box is centred
  // on Centre, so an off-centre glyph such as (15, 15) gets a box reaching past the icon's edge.
  QFont font = p.font();
  font.setPixelSize(Pixels);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Color);
  p.drawText(QRectF(Centre.x() - 10, Centre.y() - 10, 20, 20), Qt::AlignCenter, Text);
}

void Arrow(QPainter& p, QPointF From, QPointF To, QColor Color, qreal Width = 1.6) {
  p.setPen(QPen(Color, Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(From, To);
  // The angle of the shaft is a. The two head strokes, each 3.5 long, go back from To at a - 0.5
  // and a + 0.5 radians. For From (9, 10) and To (18, 10), a is 0 and the strokes end near (14.93,
  // 11.68) and (14.93, 8.32).
  const qreal a = std::atan2(To.y() - From.y(), To.x() - From.x());
  const qreal l = 3.5;
  p.drawLine(To, To - QPointF(l * std::cos(a - 0.5), l * std::sin(a - 0.5)));
  p.drawLine(To, To - QPointF(l * std::cos(a + 0.5), l * std::sin(a + 0.5)));
}

// Dots laid out on a fixed pseudo-random grid (the same picture every time).
void Speckle(QPainter& p, QColor Color, int Count, qreal Radius, uint32_t Seed) {
  p.setPen(Qt::NoPen);
  p.setBrush(Color);
  // This is a linear congruential sequence on uint32_t, which wraps modulo 2^32. Each coordinate
  // takes the upper 16 bits, so px falls in 3..16 and py in 4..15, and the + 0.5 puts each dot on
  // a pixel centre. The same Seed gives the same dots on every render. For Seed 7 the first x step
  // gives 3429651764, whose upper bits 52332 are divisible by 14, so the first dot has px 3.
  uint32_t x = Seed;
  for (int i = 0; i < Count; ++i) {
    x = x * 1103515245u + 12345u;
    const qreal px = 3 + (x >> 16) % 14;
    x = x * 1103515245u + 12345u;
    const qreal py = 4 + (x >> 16) % 12;
    p.drawEllipse(QPointF(px + 0.5, py + 0.5), Radius, Radius);
  }
}

// A grid of N x N cells, the middle one marked.
void Grid(QPainter& p, int N) {
  // The grid always spans 15 units, from 2.5 to 17.5. With N = 3 each cell is 5 units and the
  // marked cell is i = j = 1 at (7.5, 7.5). With N = 5 the integer N / 2 picks index 2.
  const qreal cell = 15.0 / N;
  p.setPen(QPen(kInk, 0.8));
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const bool middle = i == N / 2 && j == N / 2;
      p.setBrush(middle ? QColor(230, 120, 40) : QColor(200, 210, 225));
      p.drawRect(QRectF(2.5 + i * cell, 2.5 + j * cell, cell, cell));
    }
}

// A brush: a handle and a tip, with a stroke of Paint below it.
void Brush(QPainter& p, QColor Paint, qreal Stroke) {
  // The paint stroke is drawn first so the handle and tip, drawn after it, lie on top. The dark
  // tip segment continues the handle's line from (12.5, 8).
  p.setPen(QPen(Paint, Stroke, Qt::SolidLine, Qt::RoundCap));
  QPainterPath path;
  path.moveTo(3, 15);
  path.cubicTo(7, 11, 10, 18, 15, 13);
  p.drawPath(path);
  p.setPen(QPen(QColor(150, 90, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(17.5, 2.5), QPointF(12.5, 8));
  p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12.5, 8), QPointF(11, 9.8));
}

// A square picture frame with the light or the dark coming from one side.
void SideLight(QPainter& p, bool Light) {
  // The gradient runs left to right from x 2 to 18. With Light, the left side is pale yellow and
  // the three yellow rays at y 6, 10 and 14 come in from x 0.5 to 5. Without Light, the left side
  // is the dark end and no rays are drawn.
  QLinearGradient g(2, 0, 18, 0);
  g.setColorAt(0, Light ? QColor(255, 250, 200) : QColor(20, 20, 30));
  g.setColorAt(1, Light ? QColor(140, 140, 150) : QColor(190, 190, 200));
  p.setPen(QPen(kInk, 1));
  p.setBrush(g);
  p.drawRect(QRectF(2.5, 3.5, 15, 13));
  if (Light) {
    p.setPen(QPen(QColor(230, 170, 0), 1.4));
    for (int y : {6, 10, 14}) p.drawLine(QPointF(0.5, y), QPointF(5, y));
  }
}

// Two channels crossing: a swap (or a plain emphasis) of colours.
void ColourDrops(QPainter& p, QColor A, QColor B) {
  p.setPen(QPen(kInk, 0.8));
  p.setBrush(A);
  // The two discs have radius 4.5 and centres 7 apart, so they overlap by 2 units. B is drawn
  // second and covers the overlap.
  p.drawEllipse(QPointF(6.5, 10), 4.5, 4.5);
  p.setBrush(B);
  p.drawEllipse(QPointF(13.5, 10), 4.5, 4.5);
}

// The trapezoid of a keystone view: narrow at the top (up) or the bottom.
void Keystone(QPainter& p, bool NarrowTop) {
  QPolygonF shape;
  // The two orders mirror each other. With NarrowTop the top edge spans x 6..14 and the bottom x
  // 2..18; otherwise these swap. In both cases the fill fades vertically from sky at y 3 to hill
  // at y 17.
  if (NarrowTop)
    shape << QPointF(6, 3) << QPointF(14, 3) << QPointF(18, 17) << QPointF(2, 17);
  else
    shape << QPointF(2, 3) << QPointF(18, 3) << QPointF(14, 17) << QPointF(6, 17);
  p.setPen(QPen(kInk, 1));
  QLinearGradient g(0, 3, 0, 17);
  g.setColorAt(0, kSky);
  g.setColorAt(1, kHill);
  p.setBrush(g);
  p.drawPolygon(shape);
}

// A soft blob of Colour that fades out from its middle.
void Blob(QPainter& p, QPointF Centre, qreal Rx, qreal Ry, QColor Colour, qreal Middle, int MiddleAlpha) {
  // The gradient's radius is the larger half-axis, and it runs full Colour at 0, MiddleAlpha at
  // Middle and transparent at 1. For an ellipse with Rx != Ry, the shorter axis cuts the fade
  // early. ToolButton78 has Rx 8 and Ry 6.5, so its top and bottom edges sit at 6.5 / 8, about
  // 0.81 of the way, just past its Middle of 0.7.
  QRadialGradient g(Centre, std::max(Rx, Ry));
  QColor mid = Colour, out = Colour;
  mid.setAlpha(MiddleAlpha);
  out.setAlpha(0);
  g.setColorAt(0, Colour);
  g.setColorAt(Middle, mid);
  g.setColorAt(1, out);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(Centre, Rx, Ry);
}

// A jagged staircase of Steps steps and the smooth line it stands for.
void Staircase(QPainter& p, int Steps) {
  // bottom is 2 + 3 * Steps, so 5 steps give 17. Treads run (2, 17)-(5, 17), then (5, 14)-(8, 14),
  // up to (14, 5)-(17, 5). The polyline joins each tread's end to the next tread's start, which
  // draws the risers. The blue line then runs from (3, 18) to (18, 3).
  const qreal bottom = 2 + 3 * Steps;
  p.setPen(QPen(kInk, 1.6));
  QPolygonF steps;
  for (int i = 0; i < Steps; ++i) steps << QPointF(2 + 3 * i, bottom - 3 * i) << QPointF(5 + 3 * i, bottom - 3 * i);
  p.drawPolyline(steps);
  p.setPen(QPen(QColor(40, 150, 240), 1.6));
  p.drawLine(QPointF(3, bottom + 1), QPointF(bottom + 1, 3));
}

// A light bulb, bright or dim, with its badge.
void Bulb(QPainter& p, QColor Glass, bool Plus) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(Glass);
  // The glass is a disc of radius 5 at (8.5, 7.5). Below it, the base rect spans y 12 to 15.5. The
  // badge goes on last, over the bottom right.
  p.drawEllipse(QPointF(8.5, 7.5), 5, 5);
  p.setBrush(QColor(170, 170, 180));
  p.drawRect(QRectF(6.5, 12, 4, 3.5));
  Badge(p, Plus);
}

// A picture frame shaded from Top to Bottom.
void Shade(QPainter& p, QColor Top, QColor Bottom) {
  QLinearGradient g(0, 3, 0, 17);
  g.setColorAt(0, Top);
  g.setColorAt(1, Bottom);
  p.setPen(QPen(kInk, 1));
  p.setBrush(g);
  p.drawRect(QRectF(2.5, 3.5, 15, 13));
}

// A disc half light and half dark, with its badge.
void ContrastDisc(QPainter& p, QColor Light, QColor Dark, bool Plus) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(Light);
  // The disc is drawn whole in Light first. drawPie then overpaints half of it in Dark. Qt angles
  // count in sixteenths of a degree, counter-clockwise from three o'clock, so a start of 90 * 16
  // with a span of 180 * 16 covers the left half. The pie rect (2.5, 2.5, 13, 13) is the disc's
  // own bounding box.
  p.drawEllipse(QPointF(9, 9), 6.5, 6.5);
  p.setBrush(Dark);
  p.drawPie(QRectF(2.5, 2.5, 13, 13), 90 * 16, 180 * 16);
  Badge(p, Plus);
}

// A colour wheel of six hues, full (Plus) or washed out, with its badge.
void ColourWheel(QPainter& p, bool Plus) {
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    // Six 60-degree sectors run counter-clockwise from three o'clock with hues 0, 60, up to 300.
    // The washed-out form keeps each hue but uses saturation 80 and value 200.
    const QColor full = QColor::fromHsv(i * 60, 255, 255);
    p.setBrush(Plus ? full : QColor::fromHsv(i * 60, 80, 200));
    p.drawPie(QRectF(2.5, 2.5, 13, 13), i * 60 * 16, 60 * 16);
  }
  Badge(p, Plus);
}

void Gamma(QPainter& p, bool Plus) {
  // The letter is centred at (8, 8) rather than (10, 10), which leaves the lower right to the
  // badge.
  Glyph(p, QString::fromUtf8("γ"), QColor(30, 90, 180), 15, QPointF(8, 8));
  Badge(p, Plus);
}

// --- the pictures -----------------------------------------------------------

const std::map<std::string, TDraw>& Pictures() {
  // The map is built once, on the first call, as a function-local static, and every later call
  // returns the same object. Keys are tool-button names, and ToolButtonIcon looks them up.
  static const std::map<std::string, TDraw> pictures = {
      // Files.
      {"openbtn",
       [](QPainter& p) {
         p.setPen(QPen(QColor(150, 110, 20), 1));
         p.setBrush(QColor(240, 200, 90));
         p.drawRect(QRectF(2.5, 5.5, 13, 11));
         p.setBrush(QColor(255, 225, 130));
         // The folder's back is drawn first. The lighter slanted flap drawn over it reads as the
         // open front.
         p.drawPolygon(QPolygonF() << QPointF(5, 9.5) << QPointF(18.5, 9.5) << QPointF(15.5, 16.5)
                                   << QPointF(2.5, 16.5));
       }},
      {"savebtn",
       [](QPainter& p) {
         // Disk leaves the kInk pen set, so this grey label rect at the bottom of the body gets an
         // ink outline.
         Disk(p, QRectF(3.5, 3.5, 13, 13), QRectF(6.5, 3.5, 7, 5));
         p.setBrush(QColor(200, 200, 210));
         p.drawRect(QRectF(5.5, 11.5, 9, 5));
       }},
      {"asbtn",
       [](QPainter& p) {
         Disk(p, QRectF(2.5, 3.5, 11, 11), QRectF(5, 3.5, 6, 4));
         p.setPen(QPen(QColor(200, 120, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(17.5, 9), QPointF(11, 16.5));
       }},
      {"ToolButton41",
       [](QPainter& p) {
         // Several pictures at once.
         for (int i = 2; i >= 0; --i) {
           // Three scenes are drawn, from i = 2 down to 0, so the i = 0 copy is painted last and
           // lies on top. A point (x, y) maps to (-2.5 + 2.5i + 0.8(x + 2.5), 2.5 - 2.5i + 0.8(y +
           // 2.5)). For i = 0 the scene's rect lands at about x 1.1..13.9 and y 6.9..18.1; each
           // step of i moves it 2.5 right and up. save and restore keep the transforms from
           // reaching the next copy.
           p.save();
           p.translate(-2.5 + 2.5 * i, 2.5 - 2.5 * i);
           p.scale(0.8, 0.8);
           p.translate(2.5, 2.5);
           Scene(p);
           p.restore();
         }
       }},
      {"ToolButton8",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(170, 120, 70));
         p.drawRect(QRectF(3.5, 2.5, 8, 15));
         // The arrow starts inside the brown rect and points right, past its edge.
         Arrow(p, QPointF(9, 10), QPointF(18, 10), QColor(190, 0, 0), 1.8);
       }},
      {"undobtn",
       [](QPainter& p) {
         p.setPen(QPen(QColor(30, 90, 180), 2, Qt::SolidLine, Qt::RoundCap));
         QPainterPath path;
         path.moveTo(5, 8);
         path.cubicTo(10, 3, 18, 6, 16, 13);
         path.cubicTo(15, 16, 11, 17, 8, 16);
         p.drawPath(path);
         // The arrow head sits at the curve's start at (5, 8) and points down-left.
         Arrow(p, QPointF(8, 5.5), QPointF(4.5, 8.5), QColor(30, 90, 180), 2);
       }},
      {"reloadbtn",
       [](QPainter& p) {
         p.setPen(QPen(QColor(30, 140, 80), 2, Qt::SolidLine, Qt::RoundCap));
         // The arc starts at 60 degrees and spans 270 degrees counter-clockwise, leaving a
         // 90-degree gap at the upper right. The arrow is drawn beside that gap.
         p.drawArc(QRectF(4, 4, 12, 12), 60 * 16, 270 * 16);
         Arrow(p, QPointF(13, 3.5), QPointF(15.5, 5.5), QColor(30, 140, 80), 2);
       }},
      {"ToolButton27",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kSky);
         p.drawRect(QRectF(5.5, 6.5, 9, 7));
         p.setPen(QPen(QColor(200, 80, 0), 1.6));
         p.drawArc(QRectF(2, 2, 16, 16), 100 * 16, 260 * 16);
         Arrow(p, QPointF(6, 3.6), QPointF(8.5, 2.4), QColor(200, 80, 0), 1.6);
       }},
      {"ToolButton60",
       [](QPainter& p) {
         Scene(p);
         // Each axis line is drawn twice: 2.2 wide in white, then 1.2 wide in ink on top. This
         // gives the dark L a white rim against the scene.
         p.setPen(QPen(Qt::white, 2.2));
         p.drawLine(QPointF(6, 1), QPointF(6, 14));
         p.drawLine(QPointF(6, 14), QPointF(19, 14));
         p.setPen(QPen(kInk, 1.2));
         p.drawLine(QPointF(6, 1), QPointF(6, 14));
         p.drawLine(QPointF(6, 14), QPointF(19, 14));
       }},
      {"cutbtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1.4, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(6, 2), QPointF(13, 12));
         p.drawLine(QPointF(14, 2), QPointF(7, 12));
         // NoBrush is set before the two rings, so they are outlines with the blades visible
         // through them.
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(QColor(190, 30, 30), 1.6));
         p.drawEllipse(QPointF(5.5, 15), 2.8, 2.8);
         p.drawEllipse(QPointF(14.5, 15), 2.8, 2.8);
       }},
      {"copybtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         // The second sheet is drawn after the first and overlaps its lower right. The brush is
         // set white on each pass, so it hides the first sheet's lines under it.
         for (const QPointF& at : {QPointF(3.5, 2.5), QPointF(8.5, 6.5)}) {
           p.setBrush(Qt::white);
           p.drawRect(QRectF(at, QSizeF(9, 11)));
           p.drawLine(at + QPointF(2, 3), at + QPointF(7, 3));
           p.drawLine(at + QPointF(2, 6), at + QPointF(7, 6));
         }
       }},
      {"pastebtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(190, 140, 80));
         p.drawRoundedRect(QRectF(3.5, 3.5, 11, 14), 1.5, 1.5);
         p.setBrush(QColor(200, 200, 210));
         p.drawRect(QRectF(6.5, 2, 5, 3));
         p.setBrush(Qt::white);
         p.drawRect(QRectF(9.5, 8.5, 8, 9));
       }},
      {"printbtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(Qt::white);
         p.drawRect(QRectF(5.5, 2.5, 9, 6));
         p.setBrush(QColor(150, 150, 160));
         p.drawRoundedRect(QRectF(2.5, 7.5, 15, 7), 1.5, 1.5);
         p.setBrush(Qt::white);
         p.drawRect(QRectF(5.5, 12.5, 9, 5));
       }},
      {"prsetbtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(150, 150, 160));
         p.drawRoundedRect(QRectF(2.5, 6.5, 12, 6), 1.5, 1.5);
         p.setBrush(Qt::white);
         p.drawRect(QRectF(4.5, 2.5, 8, 4));
         p.setPen(QPen(QColor(30, 90, 180), 2, Qt::SolidLine, Qt::RoundCap));
         // Four lines through (15, 15), at 0, 45, 90 and 135 degrees and each 7 long, give eight
         // spoke ends. The hub disc with the 1-unit pen is drawn over their crossing.
         for (int i = 0; i < 4; ++i) {
           const qreal a = i * kPi / 4;
           p.drawLine(QPointF(15 + 3.5 * std::cos(a), 15 + 3.5 * std::sin(a)),
                      QPointF(15 - 3.5 * std::cos(a), 15 - 3.5 * std::sin(a)));
         }
         p.setBrush(Qt::white);
         p.setPen(QPen(QColor(30, 90, 180), 1));
         p.drawEllipse(QPointF(15, 15), 1.6, 1.6);
       }},
      {"ToolButton43",
       [](QPainter& p) {
         // A tilted picture and the level it is turned to.
         p.save();
         // This turns the scene 12 degrees counter-clockwise about (10, 10): translate there,
         // rotate, translate back. restore comes before the dashed level line, so the line stays
         // horizontal.
         p.translate(10, 10);
         p.rotate(-12);
         p.translate(-10, -10);
         Scene(p);
         p.restore();
         p.setPen(QPen(QColor(200, 60, 0), 1.2, Qt::DashLine));
         p.drawLine(QPointF(1, 10), QPointF(19, 10));
       }},
      {"ToolButton34",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(kSky);
         p.drawRect(QRectF(2.5, 8.5, 8, 8));
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1, Qt::DotLine));
         p.drawRect(QRectF(2.5, 2.5, 15, 14));
         Arrow(p, QPointF(9, 10), QPointF(16, 4), QColor(200, 60, 0), 1.4);
       }},
      {"ToolButton58",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(Qt::white);
         p.drawRect(QRectF(1.5, 1.5, 17, 17));
         p.save();
         // The translation comes before the scale, so the scene's rect x 2..18 maps to about
         // 5.6..14.4 inside the white frame.
         p.translate(4.5, 4.5);
         p.scale(0.55, 0.55);
         Scene(p);
         p.restore();
       }},
      // Filters.
      {"kubtn", [](QPainter& p) { Scene(p, QColor(30, 140, 255), QColor(0, 190, 40), QColor(255, 150, 0)); }},
      {"sharpbtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(60, 60, 70));
         // The white inner triangle shares the outer one's apex direction, leaving a dark border
         // of even look around it.
         p.drawPolygon(QPolygonF() << QPointF(10, 2) << QPointF(17, 17) << QPointF(3, 17));
         p.setBrush(Qt::white);
         p.drawPolygon(QPolygonF() << QPointF(10, 7) << QPointF(13.5, 15) << QPointF(6.5, 15));
       }},
      {"heikinbtn",
       [](QPainter& p) {
         p.setPen(QPen(QColor(200, 40, 40), 1.4));
         p.setBrush(Qt::NoBrush);
         // There are two hollow rings; the brush switches to red only for the centre dot.
         p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
         p.drawEllipse(QPointF(10, 10), 4.5, 4.5);
         p.setBrush(QColor(200, 40, 40));
         p.drawEllipse(QPointF(10, 10), 1.5, 1.5);
       }},
      {"ToolButton49",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 2.2));
         p.setBrush(QColor(230, 230, 235));
         // The wide ink pen outlines a rounded rect. The thin white line near its top is drawn
         // afterwards, on top.
         p.drawRoundedRect(QRectF(3.5, 4.5, 13, 11), 2, 2);
         p.setPen(QPen(Qt::white, 1));
         p.drawLine(QPointF(5, 7), QPointF(15, 7));
       }},
      {"ToolButton6",
       [](QPainter& p) {
         Scene(p);
         p.setPen(QPen(Qt::white, 1.2));
         p.drawLine(QPointF(3, 12), QPointF(8, 8.5));
         p.drawLine(QPointF(8, 8.5), QPointF(12, 12));
         Badge(p, true);
       }},
      {"blurbtn", [](QPainter& p) { Blob(p, QPointF(10, 10), 8.5, 8.5, QColor(60, 110, 220), 0.5, 170); }},
      {"mosbtn",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(220, 220, 225));
         p.drawRect(QRectF(2.5, 3.5, 15, 13));
         // The dark radial spot at (7, 12) fades to transparent at radius 6. The rect it fills
         // keeps it inside the frame's border.
         QRadialGradient g(QPointF(7, 12), 6);
         g.setColorAt(0, QColor(30, 30, 40));
         g.setColorAt(1, QColor(30, 30, 40, 0));
         p.setPen(Qt::NoPen);
         p.setBrush(g);
         p.drawRect(QRectF(3, 4, 14, 12));
       }},
      {"bobtn",
       [](QPainter& p) {
         // The glow is white at the centre and pink at 0.6. It is transparent at radius 9, the
         // same radius as the ellipse, so its edge fades to nothing.
         QRadialGradient g(QPointF(10, 10), 9);
         g.setColorAt(0, QColor(255, 255, 255));
         g.setColorAt(0.6, QColor(255, 200, 220));
         g.setColorAt(1, QColor(255, 200, 220, 0));
         p.setPen(Qt::NoPen);
         p.setBrush(g);
         p.drawEllipse(QPointF(10, 10), 9, 9);
       }},
      {"ToolButton62",
       [](QPainter& p) {
         p.setPen(QPen(QColor(40, 110, 200), 1.8, Qt::SolidLine, Qt::RoundCap));
         for (int row = 0; row < 3; ++row) {
           QPainterPath wave;
           // The three waves sit at y 5, 10 and 15. Each is the same two cubic segments shifted
           // down by 5 per row.
           const qreal y = 5 + 5 * row;
           wave.moveTo(2, y);
           wave.cubicTo(6, y - 3, 9, y + 3, 13, y);
           wave.cubicTo(15, y - 2, 17, y - 1, 18, y);
           p.drawPath(wave);
         }
       }},
      {"ToolButton37", [](QPainter& p) { Grid(p, 3); }},
      {"ToolButton46", [](QPainter& p) { Grid(p, 5); }},
      {"monobtn", [](QPainter& p) { Scene(p, QColor(200, 190, 170), QColor(110, 100, 85), QColor(240, 235, 220)); }},
      {"ToolButton36", [](QPainter& p) { Staircase(p, 5); }},
      {"ToolButton47",
       [](QPainter& p) {
         Staircase(p, 4);
         Glyph(p, "2", QColor(190, 0, 0), 9, QPointF(15, 15));
       }},
      {"brbtn",
       [](QPainter& p) {
         p.setPen(QPen(QColor(240, 160, 0), 1.6, Qt::SolidLine, Qt::RoundCap));
         // The eight rays are 45 degrees apart and run from radius 5.5 to 8.5. The sun disc of
         // radius 4.2 is drawn after them and leaves a gap before the rays start.
         for (int i = 0; i < 8; ++i) {
           const qreal a = i * kPi / 4;
           p.drawLine(QPointF(10 + 5.5 * std::cos(a), 10 + 5.5 * std::sin(a)),
                      QPointF(10 + 8.5 * std::cos(a), 10 + 8.5 * std::sin(a)));
         }
         p.setPen(Qt::NoPen);
         p.setBrush(kSun);
         p.drawEllipse(QPointF(10, 10), 4.2, 4.2);
       }},
      {"yorubtn",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(25, 30, 80));
         p.drawRoundedRect(QRectF(2, 2, 16, 16), 2, 2);
         p.setBrush(QColor(250, 230, 120));
         p.drawEllipse(QPointF(11, 9), 5, 5);
         // A second disc in the background colour, moved up and to the right, covers most of the
         // yellow disc and leaves a crescent.
         p.setBrush(QColor(25, 30, 80));
         p.drawEllipse(QPointF(13.5, 7.5), 4.5, 4.5);
         p.setBrush(Qt::white);
         for (const QPointF& s : {QPointF(5, 5), QPointF(6, 14), QPointF(15, 15)}) p.drawEllipse(s, 0.8, 0.8);
       }},
      {"ToolButton48",
       [](QPainter& p) {
         // The gradient's centre (7, 7) lies up and to the left of the disc's centre (10, 10). The
         // brightest part therefore appears at the upper left.
         QRadialGradient g(QPointF(7, 7), 11);
         g.setColorAt(0, Qt::white);
         g.setColorAt(1, QColor(60, 60, 70));
         p.setPen(Qt::NoPen);
         p.setBrush(g);
         p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
       }},
      {"ToolButton64",
       [](QPainter& p) {
         const QColor colours[] = {QColor(230, 40, 40), QColor(40, 190, 40), QColor(40, 90, 230)};
         for (int i = 0; i < 3; ++i) {
           p.setPen(QPen(colours[i], 2, Qt::SolidLine, Qt::RoundCap));
           // All three lines start at (3, 3) and fan out to x 8, 12.5 and 17 on the bottom row.
           // The pale disc drawn after them covers their common start.
           p.drawLine(QPointF(3, 3), QPointF(8 + 4.5 * i, 17));
         }
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(255, 240, 150));
         p.drawEllipse(QPointF(3.5, 3.5), 2.8, 2.8);
       }},
      {"ToolButton61", [](QPainter& p) { SideLight(p, true); }},
      {"ToolButton63", [](QPainter& p) { SideLight(p, false); }},
      // Patterns and painterly effects.
      {"ToolButton66",
       [](QPainter& p) {
         Scene(p, QColor(90, 120, 170), QColor(235, 240, 250), QColor(200, 210, 230));
         Speckle(p, Qt::white, 9, 0.9, 7);
       }},
      {"ToolButton67",
       [](QPainter& p) {
         Scene(p, QColor(110, 120, 140), QColor(60, 100, 70), QColor(150, 155, 165));
         p.setPen(QPen(QColor(220, 230, 255), 1));
         // Five slanting strokes are spaced 3 units apart. Their lower ends alternate between y 11
         // and y 15 with i % 2.
         for (int i = 0; i < 5; ++i) p.drawLine(QPointF(6 + 3 * i, 4), QPointF(3 + 3 * i, 11 + (i % 2) * 4));
       }},
      {"ToolButton68",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(70, 70, 80));
         p.drawRect(QRectF(2.5, 3.5, 15, 13));
         Speckle(p, Qt::white, 16, 0.6, 3);
       }},
      {"ToolButton69",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         p.setBrush(QColor(235, 225, 200));
         p.drawRect(QRectF(2.5, 3.5, 15, 13));
         Speckle(p, kInk, 16, 0.6, 5);
       }},
      {"ToolButton70",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         // This is an 8 x 7 checkerboard of 2-unit cells, covering x 2..18 and y 3..17. The colour
         // is chosen by the parity of x + y.
         for (int y = 0; y < 7; ++y)
           for (int x = 0; x < 8; ++x) {
             p.setBrush((x + y) % 2 == 0 ? kInk : QColor(200, 210, 230));
             p.drawRect(QRectF(2 + 2 * x, 3 + 2 * y, 2, 2));
           }
       }},
      {"ToolButton71",
       [](QPainter& p) {
         Scene(p);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(255, 255, 255, 150));
         // White bands at alpha 150 lie at y 4, 7, 10 and 13, each 1.2 high, across the scene.
         for (int y = 4; y < 16; y += 3) p.drawRect(QRectF(3, y, 14, 1.2));
       }},
      {"ToolButton72", [](QPainter& p) { Brush(p, QColor(200, 60, 30), 3.5); }},
      {"ToolButton73",
       [](QPainter& p) {
         Brush(p, QColor(40, 90, 200), 3.5);
         Glyph(p, "2", QColor(190, 0, 0), 9, QPointF(5, 6));
       }},
      {"ToolButton74",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         // Three ellipses at alpha 150 are drawn in turn. Each one tints those under it where they
         // overlap.
         for (const auto& [c, x, y] : {std::tuple{QColor(80, 160, 240, 150), 7.0, 8.0},
                                       std::tuple{QColor(240, 110, 150, 150), 12.0, 9.0},
                                       std::tuple{QColor(250, 220, 60, 150), 9.5, 13.0}}) {
           p.setBrush(c);
           p.drawEllipse(QPointF(x, y), 5, 4.5);
         }
       }},
      {"ToolButton82",
       [](QPainter& p) {
         // Three dot sets use different seeds, so their six dots each fall in different places.
         Speckle(p, QColor(220, 50, 50), 6, 1.2, 11);
         Speckle(p, QColor(40, 160, 60), 6, 1.2, 13);
         Speckle(p, QColor(40, 90, 220), 6, 1.2, 17);
       }},
      {"ToolButton75",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1));
         // The brush stays white for the rest of this picture, so the sun is drawn as a white disc
         // with an ink outline.
         p.setBrush(Qt::white);
         p.drawRect(QRectF(2.5, 3.5, 15, 13));
         QPainterPath hill;
         hill.moveTo(3, 12);
         hill.cubicTo(6, 8, 9, 9, 12, 12);
         hill.cubicTo(14, 14, 16, 12, 17, 13);
         p.drawPath(hill);
         p.drawEllipse(QPointF(13.5, 7.5), 2, 2);
       }},
      {"ToolButton76",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(80, 130, 200));
         p.drawRect(QRectF(2, 3, 16, 6));
         p.setBrush(QColor(70, 150, 70));
         p.drawRect(QRectF(2, 9, 16, 8));
         p.setBrush(QColor(240, 190, 40));
         p.drawRect(QRectF(11, 4, 4, 4));
       }},
      {"ToolButton77",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(200, 80, 60));
         p.drawRect(QRectF(2, 3, 8, 14));
         p.setBrush(QColor(60, 120, 200));
         p.drawRect(QRectF(10, 3, 8, 14));
         Glyph(p, "2", Qt::white, 9, QPointF(14, 13));
       }},
      {"ToolButton78", [](QPainter& p) { Blob(p, QPointF(10, 11), 8, 6.5, QColor(150, 40, 160), 0.7, 120); }},
      {"ToolButton79", [](QPainter& p) { Brush(p, QColor(30, 30, 40), 4.5); }},
      {"ToolButton80", [](QPainter& p) { Brush(p, QColor(30, 30, 40), 1.2); }},
      {"ToolButton81",
       [](QPainter& p) {
         Scene(p);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(255, 255, 255, 150));
         p.drawRect(QRectF(3, 4, 14, 12));
       }},
      {"ToolButton88",
       [](QPainter& p) {
         p.setPen(QPen(QColor(60, 140, 220), 1.2));
         p.setBrush(QColor(200, 230, 255, 120));
         p.drawEllipse(QPointF(7, 12), 4.5, 4.5);
         p.drawEllipse(QPointF(14, 7), 3.5, 3.5);
         p.drawEllipse(QPointF(14.5, 15), 2.2, 2.2);
       }},
      {"ToolButton89",
       [](QPainter& p) {
         p.setPen(QPen(QColor(200, 140, 0), 1.3));
         p.setBrush(QColor(255, 220, 90));
         QPolygonF star;
         for (int i = 0; i < 10; ++i) {
           const qreal a = -kPi / 2 + i * kPi / 5;
           const qreal r = i % 2 == 0 ? 8 : 3.5;
           star << QPointF(10 + r * std::cos(a), 10.5 + r * std::sin(a));
         }
         p.drawPolygon(star);
       }},
      {"ToolButton90",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(160, 160, 165));
         p.drawRect(QRectF(2, 3, 16, 14));
         p.setPen(QPen(Qt::white, 1.6));
         // The upper and left edges of the slanted shape are white and the lower and right edges
         // dark, on a grey ground.
         p.drawLine(QPointF(5, 14), QPointF(9, 6));
         p.drawLine(QPointF(9, 6), QPointF(15, 6));
         p.setPen(QPen(QColor(70, 70, 75), 1.6));
         p.drawLine(QPointF(15, 6), QPointF(11, 14));
         p.drawLine(QPointF(11, 14), QPointF(5, 14));
       }},
      {"ToolButton91",
       [](QPainter& p) {
         // The flat cap with a 3-wide dotted pen makes square dots. The thinner dashed line beside
         // it is drawn with its own pen.
         p.setPen(QPen(kInk, 3, Qt::DotLine, Qt::FlatCap));
         p.drawLine(QPointF(3, 15), QPointF(17, 5));
         p.setPen(QPen(kInk, 1, Qt::DashLine));
         p.drawLine(QPointF(3, 11), QPointF(13, 4));
       }},
      {"ToolButton92",
       [](QPainter& p) {
         p.setPen(Qt::NoPen);
         for (int i = 0; i < 3; ++i) {
           // The three discs step down and right by 3 units. Alpha rises from 80 to 160 to 240, so
           // each later disc is more opaque.
           p.setBrush(QColor(220, 60, 60, 80 + 80 * i));
           p.drawEllipse(QPointF(6 + 3 * i, 7 + 3 * i), 4, 4);
         }
       }},
      // Tone and colour.
      {"ToolButton56",
       [](QPainter& p) {
         Glyph(p, "A", QColor(30, 90, 180), 13, QPointF(8, 10));
         p.setPen(QPen(QColor(230, 160, 0), 1.4));
         for (int i = 0; i < 4; ++i) {
           // Four short rays lie at 45, 135, 225 and 315 degrees around (15, 5), from radius 1.5
           // to 3.5, beside the letter.
           const qreal a = i * kPi / 2 + kPi / 4;
           p.drawLine(QPointF(15 + 1.5 * std::cos(a), 5 + 1.5 * std::sin(a)),
                      QPointF(15 + 3.5 * std::cos(a), 5 + 3.5 * std::sin(a)));
         }
       }},
      {"ToolButton12",
       [](QPainter& p) {
         Scene(p, QColor(190, 225, 255), QColor(150, 220, 140), QColor(255, 240, 150));
         Badge(p, true);
       }},
      {"ToolButton13",
       [](QPainter& p) {
         Scene(p, QColor(50, 80, 120), QColor(30, 70, 30), QColor(140, 110, 20));
         Badge(p, false);
       }},
      {"lumibtn", [](QPainter& p) { Bulb(p, QColor(255, 240, 140), true); }},
      {"lumimbtn", [](QPainter& p) { Bulb(p, QColor(150, 140, 90), false); }},
      {"ToolButton14",
       [](QPainter& p) {
         Shade(p, Qt::white, QColor(120, 120, 130));
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(255, 250, 210));
         // The pale ellipse, drawn with no pen, sits on the bright top of the vertical shade.
         p.drawEllipse(QPointF(10, 5), 5, 3);
       }},
      {"ToolButton15", [](QPainter& p) { Shade(p, QColor(200, 200, 210), QColor(20, 20, 30)); }},
      {"ganmapbtn", [](QPainter& p) { Gamma(p, true); }},
      {"ganmambtn", [](QPainter& p) { Gamma(p, false); }},
      {"ToolButton16", [](QPainter& p) { ContrastDisc(p, Qt::white, kInk, true); }},
      {"ToolButton17", [](QPainter& p) { ContrastDisc(p, QColor(180, 180, 185), QColor(120, 120, 125), false); }},
      {"ToolButton18", [](QPainter& p) { ColourWheel(p, true); }},
      {"ToolButton19", [](QPainter& p) { ColourWheel(p, false); }},
      {"ToolButton23", [](QPainter& p) { Scene(p, QColor(190, 190, 190), QColor(110, 110, 110), QColor(225, 225, 225)); }},
      {"emredbtn",
       [](QPainter& p) {
         ColourDrops(p, QColor(240, 30, 30), QColor(240, 160, 160));
         // The white arrow is drawn over the left disc and points up.
         Arrow(p, QPointF(6.5, 17), QPointF(6.5, 12), Qt::white, 1.6);
       }},
      {"embluebtn",
       [](QPainter& p) {
         ColourDrops(p, QColor(160, 160, 240), QColor(30, 30, 240));
         Arrow(p, QPointF(13.5, 7), QPointF(13.5, 13), Qt::white, 1.6);
       }},
      {"emgreenbtn",
       [](QPainter& p) {
         ColourDrops(p, QColor(240, 40, 40), QColor(40, 190, 40));
         // Two ink arrows point opposite ways above and below the discs, one at y 3 and one at y
         // 17.5.
         Arrow(p, QPointF(5, 3), QPointF(15, 3), kInk, 1.3);
         Arrow(p, QPointF(15, 17.5), QPointF(5, 17.5), kInk, 1.3);
       }},
      // The text stamp: the text tool and its font.
      {"ToolButton59",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1, Qt::DotLine));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(2.5, 3.5, 15, 13));
         Glyph(p, "A", kInk, 13, QPointF(10, 10));
       }},
      {"ToolButton40",
       [](QPainter& p) {
         Glyph(p, "A", QColor(30, 90, 180), 14, QPointF(7, 9));
         // The small letter's box, centred at (14.5, 12.5), overlaps the larger letter's lower
         // right.
         Glyph(p, "a", QColor(190, 30, 30), 10, QPointF(14.5, 12.5));
       }},
      // Transforms.
      {"ToolButton51",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1.6));
         p.setBrush(QColor(200, 230, 255));
         p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
         p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
         // The handle starts at (12.5, 12.5), just outside the lens circle's radius of 5.5 from
         // (8, 8), and runs down to the right.
         p.drawLine(QPointF(12.5, 12.5), QPointF(17, 17));
       }},
      {"ToolButton52", [](QPainter& p) { Keystone(p, true); }},
      {"ToolButton53", [](QPainter& p) { Keystone(p, false); }},
      {"ToolButton31",
       [](QPainter& p) {
         p.setPen(QPen(kInk, 1, Qt::DotLine));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(5.5, 5.5, 9, 9));
         // Both arrows start at the dotted square's middle row and point out past its top and
         // bottom edges.
         Arrow(p, QPointF(10, 9), QPointF(10, 1.5), QColor(200, 60, 0), 1.4);
         Arrow(p, QPointF(10, 11), QPointF(10, 18.5), QColor(200, 60, 0), 1.4);
       }},
  };
  return pictures;
}

QPixmap Render(const TDraw& Draw, qreal Scale) {
  // The side length is kToolIconSize times Scale, truncated to int. The pixmap is filled
  // transparent first, so only the drawn shapes are opaque. The painter is scaled by Scale, so
  // every picture keeps its 20-unit coordinates at both 1x and 2x. end() finishes painting before
  // the pixmap is returned.
  QPixmap pixmap(static_cast<int>(kToolIconSize * Scale), static_cast<int>(kToolIconSize * Scale));
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(Scale, Scale);
  Draw(p);
  p.end();
  return pixmap;
}

}  // namespace

QIcon ToolButtonIcon(const std::string& Button) {
  // Pictures() returns the same static map on both calls, so comparing the iterator with end() of
  // the second call is valid. An unknown button name gives an empty QIcon.
  auto it = Pictures().find(Button);
  if (it == Pictures().end()) return QIcon();
  QIcon icon;
  // The same drawing is rendered at Scale 1 and Scale 2 into one QIcon. Qt can then pick the
  // pixmap whose size suits the screen.
  icon.addPixmap(Render(it->second, 1));
  icon.addPixmap(Render(it->second, 2));
  return icon;
}
