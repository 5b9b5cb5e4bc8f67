#include "resources/example/coinpainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QJsonValue>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QStringList>
#include <QTransform>
#include <QtMath>

namespace tv::example {
namespace {

// A small generator of our own, so that every build and every platform draws
// the same flan, strike and scratches.
class Rng {
  public:
    explicit Rng(quint32 seed) : s_(seed ? seed : 0x9e3779b9u) {}
    double next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return double(s_) / 4294967296.0;
    }
    double range(double a, double b) { return a + (b - a) * next(); }

  private:
    quint32 s_;
};

quint32 fnv1a(const QString& text) {
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

struct Metal {
    QColor light, base, dark;
};

Metal metalOf(const QString& name) {
    auto m = [](const char* l, const char* b, const char* d) {
        return Metal{QColor(l), QColor(b), QColor(d)};
    };
    if (name == QLatin1String("copper")) return m("#f6bd8c", "#c8733a", "#6a3010");
    if (name == QLatin1String("copper-brown")) return m("#c99068", "#8e5634", "#3e2010");
    if (name == QLatin1String("bronze")) return m("#dcae80", "#a06a3e", "#4e2c12");
    if (name == QLatin1String("brass")) return m("#f6e29c", "#c9a44a", "#6a5016");
    if (name == QLatin1String("gold")) return m("#fff0a8", "#dcaa30", "#7a5208");
    if (name == QLatin1String("nickel")) return m("#eeede6", "#b4b2a8", "#5e5c55");
    if (name == QLatin1String("steel")) return m("#e6e8ec", "#a4a8ae", "#50545a");
    if (name == QLatin1String("billon")) return m("#dcd4c8", "#a49a8e", "#4e463e");
    if (name == QLatin1String("ancient-bronze")) return m("#b89a72", "#7c6446", "#3a2c1c");
    if (name == QLatin1String("ancient-silver")) return m("#f2efe8", "#b6b2a8", "#4e4a44");
    return m("#f8f9fb", "#c2c6cc", "#63676e");  // silver
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return c;
}

// ---- flans -------------------------------------------------------------

QPainterPath polarPath(int steps, const std::function<double(double)>& radius) {
    QPainterPath p;
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * M_PI * i / steps;
        const QPointF pt(radius(a) * std::cos(a), radius(a) * std::sin(a));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

QPainterPath flanPath(const QString& shape, double R, Rng& rng) {
    const QStringList parts = shape.split(QLatin1Char(':'));
    const QString kind = parts.value(0);
    const int n = parts.value(1).toInt();
    if (kind == QLatin1String("polygon") && n >= 3) {
        QPainterPath p;
        for (int i = 0; i < n; ++i) {
            const double a = -M_PI / 2 + M_PI / n + 2 * M_PI * i / n;
            const QPointF pt(R * std::cos(a), R * std::sin(a));
            if (i == 0)
                p.moveTo(pt);
            else
                p.lineTo(pt);
        }
        p.closeSubpath();
        return p;
    }
    if (kind == QLatin1String("reuleaux") && n >= 3 && n % 2 == 1) {
        // Curves of constant width: each side is an arc about the opposite corner.
        QList<QPointF> v;
        const double r = R * 0.98;
        for (int i = 0; i < n; ++i) {
            const double a = -M_PI / 2 + 2 * M_PI * i / n;
            v.append(QPointF(r * std::cos(a), r * std::sin(a)));
        }
        QPainterPath p;
        p.moveTo(v[0]);
        for (int i = 0; i < n; ++i) {
            const QPointF a = v[i], b = v[(i + 1) % n], c = v[(i + (n + 1) / 2) % n];
            const double radius = std::hypot(a.x() - c.x(), a.y() - c.y());
            double t0 = std::atan2(a.y() - c.y(), a.x() - c.x());
            double t1 = std::atan2(b.y() - c.y(), b.x() - c.x());
            if (t1 - t0 > M_PI) t1 -= 2 * M_PI;
            if (t0 - t1 > M_PI) t1 += 2 * M_PI;
            for (int k = 1; k <= 24; ++k) {
                const double t = t0 + (t1 - t0) * k / 24;
                p.lineTo(c + QPointF(radius * std::cos(t), radius * std::sin(t)));
            }
        }
        p.closeSubpath();
        return p;
    }
    if (kind == QLatin1String("flower") && n >= 3) {
        // A round flan with n shallow notches (the "Spanish flower").
        const double width = M_PI / n * 0.24, depth = R * 0.06;
        return polarPath(720, [=](double a) {
            const double step = 2 * M_PI / n;
            double d = std::fmod(a + M_PI / 2 + step / 2, step) - step / 2;
            d = std::abs(d);
            if (d >= width) return R;
            return R - depth * std::cos(d / width * M_PI / 2);
        });
    }
    if (kind == QLatin1String("irregular")) {
        double amp[7], phase[7];
        for (int k = 2; k < 7; ++k) {
            amp[k] = rng.range(0.004, 0.028) / (k - 1) * 2;
            phase[k] = rng.range(0, 2 * M_PI);
        }
        return polarPath(360, [&](double a) {
            double f = 0.95;
            for (int k = 2; k < 7; ++k) f += amp[k] * std::sin(k * a + phase[k]);
            return R * f;
        });
    }
    QPainterPath p;
    p.addEllipse(QPointF(0, 0), R, R);
    return p;
}

// ---- text --------------------------------------------------------------

QFont legendFont(const CoinPicture& pic, double pixelSize, bool bold = true) {
    QFont f(pic.font == QLatin1String("sans") ? QStringLiteral("DejaVu Sans")
                                              : QStringLiteral("DejaVu Serif"));
    f.setStyleHint(pic.font == QLatin1String("sans") ? QFont::SansSerif : QFont::Serif);
    f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    f.setLetterSpacing(QFont::PercentageSpacing, 104);
    return f;
}

// Text along a circle, centred on the top (reading clockwise, letters
// standing on the circle of `radius`) or on the bottom (reading left to
// right, letters hanging from the circle).
QPainterPath arcText(const QString& text, const QFont& font, double radius, bool top,
                     double maxSpan = M_PI * 0.9) {
    QPainterPath out;
    if (text.isEmpty()) return out;
    const QFontMetricsF fm(font);
    QList<double> widths;
    double total = 0;
    for (const QChar c : text) {
        widths.append(fm.horizontalAdvance(c) * 1.06);
        total += widths.last();
    }
    const double textRadius = top ? radius : radius + fm.capHeight();
    const double span = total / textRadius;
    if (span > maxSpan) {
        QFont smaller = font;
        smaller.setPixelSize(qMax(1, int(font.pixelSize() * maxSpan / span)));
        const double shift =
            top ? 0 : QFontMetricsF(font).capHeight() - QFontMetricsF(smaller).capHeight();
        return arcText(text, smaller, radius + shift, top, maxSpan);
    }
    const double squeeze = 1;
    double pos = -span / 2;
    for (int i = 0; i < text.size(); ++i) {
        const double w = widths[i] * squeeze / textRadius;
        const double mid = pos + w / 2;
        pos += w;
        if (text[i].isSpace()) continue;
        QPainterPath glyph;
        glyph.addText(-fm.horizontalAdvance(text[i]) / 2, 0, font, QString(text[i]));
        QTransform t;
        if (top) {
            t.rotateRadians(mid);
            t.translate(0, -radius);
        } else {
            t.rotateRadians(-mid);
            t.translate(0, radius);
            t.translate(0, 0);
            // Hanging letters: the baseline lies outside, the tops point inwards.
            t.translate(0, fm.capHeight());
        }
        out.addPath(t.map(glyph));
    }
    return out;
}

// Lines of text centred at `center`.
QPainterPath blockText(const QString& text, const QFont& font, QPointF center,
                       double lineFactor = 1.1) {
    QPainterPath out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QFontMetricsF fm(font);
    const double lineHeight = fm.capHeight() * (1 + lineFactor * 0.45) + 2;
    double y = center.y() - lineHeight * (lines.size() - 1) / 2 + fm.capHeight() / 2;
    for (const QString& line : lines) {
        out.addText(center.x() - fm.horizontalAdvance(line) / 2, y, font, line);
        y += lineHeight;
    }
    return out;
}

// ---- drawing primitives ------------------------------------------------

struct Stage {
    QPainter* p;
    Metal metal;
    double R;
    double contrast;  // 1 = crisp relief, lower for worn pieces
};

// The field: the flat of the coin, lit from the upper left.
void fillField(Stage& s, const QPainterPath& area, double radius) {
    QRadialGradient g(QPointF(-radius * 0.35, -radius * 0.4), radius * 1.6,
                      QPointF(-radius * 0.45, -radius * 0.5));
    g.setColorAt(0.0, mix(s.metal.base, s.metal.light, 0.85));
    g.setColorAt(0.45, s.metal.base);
    g.setColorAt(1.0, mix(s.metal.base, s.metal.dark, 0.65));
    s.p->fillPath(area, g);
}

// A raised part of the design: shadow to the lower right, highlight to the
// upper left, the top surface with a bevel along its edges.
void relief(Stage& s, const QPainterPath& shape, double depth = 1.0, bool bevel = false) {
    const double d = qMax(0.7, s.R / 90.0) * depth;
    s.p->save();
    s.p->translate(d * 0.8, d * 1.0);
    s.p->fillPath(shape, withAlpha(s.metal.dark, 0.85 * s.contrast));
    s.p->translate(-d * 1.5, -d * 1.7);
    s.p->fillPath(shape, withAlpha(s.metal.light, 0.95 * s.contrast));
    s.p->restore();
    const QRectF b = shape.boundingRect();
    QLinearGradient g(b.topLeft(), b.bottomRight());
    g.setColorAt(0.0, mix(s.metal.base, s.metal.light, 0.55));
    g.setColorAt(0.55, mix(s.metal.base, s.metal.light, 0.12));
    g.setColorAt(1.0, mix(s.metal.base, s.metal.dark, 0.30));
    s.p->fillPath(shape, g);
    if (!bevel) return;
    const double e = d * 1.6;
    const QPainterPath lit = shape.subtracted(shape.translated(e, e));
    const QPainterPath shaded = shape.subtracted(shape.translated(-e, -e));
    s.p->fillPath(lit, withAlpha(s.metal.light, 0.55 * s.contrast));
    s.p->fillPath(shaded, withAlpha(s.metal.dark, 0.45 * s.contrast));
}

// Fine lines cut into a raised part (hair, feathers, folds).
void engrave(Stage& s, const QPainterPath& lines, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath cut = stroker.createStroke(lines);
    s.p->save();
    s.p->translate(0.7, 0.8);
    s.p->fillPath(cut, withAlpha(s.metal.light, 0.55 * s.contrast));
    s.p->restore();
    s.p->fillPath(cut, withAlpha(s.metal.dark, 0.6 * s.contrast));
}

QPainterPath stroked(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath leaf(QPointF at, double length, double width, double angle) {
    QPainterPath p;
    p.moveTo(0, 0);
    p.cubicTo(length * 0.3, -width, length * 0.7, -width, length, 0);
    p.cubicTo(length * 0.7, width, length * 0.3, width, 0, 0);
    QTransform t;
    t.translate(at.x(), at.y());
    t.rotateRadians(angle);
    return t.map(p);
}

QPainterPath star(QPointF c, double r) {
    QPainterPath p;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + M_PI * i / 5;
        const double rr = i % 2 ? r * 0.42 : r;
        const QPointF pt = c + QPointF(rr * std::cos(a), rr * std::sin(a));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

QPointF cubicPoint(QPointF a, QPointF b, QPointF c, QPointF d, double t) {
    const double u = 1 - t;
    return a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t);
}

// ---- devices -----------------------------------------------------------
// Devices are drawn in a unit box (about -1..1) and placed by a transform.

struct Device {
    QPainterPath raised;  // parts standing up from the field
    QPainterPath upper;   // parts standing on the raised parts (wreaths, bands)
    QPainterPath lines;   // fine lines cut into the raised parts
    double lineWidth = 0.018;
};

Device profile(const QString& headgear, bool bust) {
    Device d;
    QPainterPath& h = d.raised;
    h.moveTo(0.02, -0.64);
    h.cubicTo(0.22, -0.64, 0.38, -0.50, 0.40, -0.30);
    h.cubicTo(0.41, -0.22, 0.42, -0.17, 0.44, -0.13);
    h.cubicTo(0.47, -0.06, 0.53, 0.02, 0.55, 0.06);
    h.cubicTo(0.56, 0.09, 0.51, 0.11, 0.46, 0.11);
    h.cubicTo(0.47, 0.14, 0.49, 0.17, 0.47, 0.19);
    h.cubicTo(0.45, 0.21, 0.44, 0.22, 0.45, 0.24);
    h.cubicTo(0.47, 0.27, 0.45, 0.30, 0.42, 0.31);
    h.cubicTo(0.41, 0.33, 0.45, 0.38, 0.43, 0.42);
    h.cubicTo(0.40, 0.47, 0.34, 0.49, 0.27, 0.49);
    if (bust) {
        h.cubicTo(0.26, 0.56, 0.27, 0.62, 0.30, 0.66);
        h.cubicTo(0.45, 0.72, 0.58, 0.80, 0.62, 0.92);
        h.lineTo(-0.62, 0.92);
        h.cubicTo(-0.56, 0.74, -0.42, 0.66, -0.30, 0.58);
        h.cubicTo(-0.28, 0.50, -0.28, 0.44, -0.30, 0.40);
    } else {
        h.cubicTo(0.25, 0.58, 0.26, 0.70, 0.30, 0.82);
        h.cubicTo(0.10, 0.86, -0.10, 0.86, -0.28, 0.80);
        h.cubicTo(-0.26, 0.66, -0.24, 0.52, -0.30, 0.40);
    }
    h.cubicTo(-0.45, 0.30, -0.56, 0.10, -0.54, -0.12);
    h.cubicTo(-0.52, -0.42, -0.28, -0.64, 0.02, -0.64);
    h.closeSubpath();

    QPainterPath& l = d.lines;
    // eye and brow
    l.moveTo(0.29, -0.09);
    l.quadTo(0.34, -0.12, 0.38, -0.08);
    l.moveTo(0.27, -0.15);
    l.quadTo(0.34, -0.19, 0.41, -0.15);
    // ear
    l.moveTo(-0.02, -0.06);
    l.cubicTo(-0.14, -0.10, -0.16, 0.12, -0.04, 0.13);
    l.moveTo(-0.05, -0.02);
    l.quadTo(-0.10, 0.04, -0.05, 0.08);
    // jaw and nostril
    l.moveTo(-0.02, 0.20);
    l.quadTo(0.10, 0.38, 0.30, 0.46);
    l.moveTo(0.44, 0.08);
    l.quadTo(0.41, 0.06, 0.42, 0.03);
    if (bust) {
        // collar and folds of the drapery
        l.moveTo(0.28, 0.64);
        l.quadTo(0.05, 0.74, -0.28, 0.60);
        l.moveTo(0.10, 0.70);
        l.quadTo(0.02, 0.82, 0.08, 0.92);
        l.moveTo(-0.20, 0.66);
        l.quadTo(-0.30, 0.80, -0.26, 0.92);
        l.moveTo(0.40, 0.75);
        l.quadTo(0.36, 0.84, 0.42, 0.92);
    }
    // hair: strands combed back from the hairline and gathered at the nape
    const bool hairCovered =
        headgear == QLatin1String("helmet") || headgear == QLatin1String("wings");
    if (!hairCovered) {
        for (int k = 0; k < 9; ++k) {
            const double t = k / 8.0;
            const QPointF from = cubicPoint(QPointF(0.26, -0.56), QPointF(0.22, -0.42),
                                            QPointF(0.16, -0.28), QPointF(0.04, -0.12), t);
            const QPointF to(-0.50 + 0.12 * t, -0.12 + 0.36 * t);
            const double lift = 0.30 - 0.16 * t;
            l.moveTo(from);
            l.cubicTo(from + QPointF(-0.18, -lift), to + QPointF(0.10, -lift - 0.20 + t * 0.1), to);
        }
    }

    QPainterPath& u = d.upper;
    if (headgear == QLatin1String("laurel")) {
        const QPointF a(-0.50, 0.06), b(-0.46, -0.40), c(0.05, -0.62), e(0.32, -0.44);
        for (int i = 0; i < 13; ++i) {
            const double t = 0.04 + i * 0.075;
            const QPointF p = cubicPoint(a, b, c, e, t);
            const QPointF q = cubicPoint(a, b, c, e, qMin(1.0, t + 0.01));
            const double ang = std::atan2(q.y() - p.y(), q.x() - p.x());
            u.addPath(leaf(p, 0.17, 0.045, ang - 0.6));
            u.addPath(leaf(p, 0.17, 0.045, ang + 0.6));
        }
        QPainterPath ties;
        ties.moveTo(-0.50, 0.06);
        ties.cubicTo(-0.60, 0.16, -0.62, 0.30, -0.70, 0.42);
        ties.moveTo(-0.50, 0.06);
        ties.cubicTo(-0.56, 0.20, -0.52, 0.34, -0.58, 0.48);
        u.addPath(stroked(ties, 0.05));
    } else if (headgear == QLatin1String("helmet")) {
        QPainterPath helm;
        helm.moveTo(0.44, -0.14);
        helm.cubicTo(0.46, -0.50, 0.20, -0.74, -0.12, -0.72);
        helm.cubicTo(-0.48, -0.70, -0.66, -0.34, -0.62, 0.02);
        helm.cubicTo(-0.60, 0.20, -0.52, 0.30, -0.40, 0.36);
        helm.lineTo(-0.36, 0.10);
        helm.cubicTo(-0.20, -0.10, 0.10, -0.20, 0.44, -0.14);
        helm.closeSubpath();
        u.addPath(helm);
        QPainterPath crest;
        crest.moveTo(0.30, -0.60);
        crest.cubicTo(0.16, -1.04, -0.62, -1.04, -0.80, -0.16);
        crest.cubicTo(-0.66, -0.56, -0.30, -0.76, 0.06, -0.70);
        crest.closeSubpath();
        u.addPath(crest);
        for (int k = 0; k < 9; ++k) {
            const double t = 0.1 + k * 0.09;
            const QPointF p = cubicPoint(QPointF(0.30, -0.60), QPointF(0.16, -1.04),
                                         QPointF(-0.62, -1.04), QPointF(-0.80, -0.16), t);
            d.lines.moveTo(p);
            d.lines.lineTo(p * 0.86 + QPointF(0.02, 0.04));
        }
        d.lines.moveTo(0.40, -0.20);
        d.lines.cubicTo(0.10, -0.26, -0.20, -0.10, -0.36, 0.12);
    } else if (headgear == QLatin1String("feathers")) {
        QPainterPath band;
        band.moveTo(0.40, -0.34);
        band.cubicTo(0.10, -0.34, -0.30, -0.28, -0.52, -0.12);
        u.addPath(stroked(band, 0.08));
        for (int i = 0; i < 8; ++i) {
            const double t = i / 7.0;
            const QPointF base = cubicPoint(QPointF(0.36, -0.36), QPointF(0.10, -0.36),
                                            QPointF(-0.30, -0.30), QPointF(-0.50, -0.16), t);
            const double ang = -M_PI / 2 - 0.25 - t * 0.95;
            u.addPath(leaf(base, 0.62 - 0.1 * std::abs(t - 0.4), 0.07, ang));
            const QPointF tip = base + QPointF(0.5 * std::cos(ang), 0.5 * std::sin(ang));
            d.lines.moveTo(base);
            d.lines.lineTo(tip);
        }
    } else if (headgear == QLatin1String("rays")) {
        QPainterPath band;
        band.moveTo(0.38, -0.40);
        band.cubicTo(0.10, -0.50, -0.25, -0.42, -0.46, -0.24);
        u.addPath(stroked(band, 0.06));
        for (int i = 0; i < 7; ++i) {
            const double t = 0.05 + i * 0.15;
            const QPointF base = cubicPoint(QPointF(0.38, -0.40), QPointF(0.10, -0.50),
                                            QPointF(-0.25, -0.42), QPointF(-0.46, -0.24), t);
            const double ang = -M_PI / 2 + 0.55 - t * 1.5;
            QPainterPath ray;
            const QPointF n(std::cos(ang + M_PI / 2) * 0.05, std::sin(ang + M_PI / 2) * 0.05);
            ray.moveTo(base + n);
            ray.lineTo(base + QPointF(0.38 * std::cos(ang), 0.38 * std::sin(ang)));
            ray.lineTo(base - n);
            ray.closeSubpath();
            u.addPath(ray);
        }
    } else if (headgear == QLatin1String("crown")) {
        QPainterPath c;
        c.moveTo(0.36, -0.40);
        c.lineTo(0.42, -0.80);
        c.lineTo(0.22, -0.62);
        c.lineTo(0.05, -0.92);
        c.lineTo(-0.12, -0.64);
        c.lineTo(-0.32, -0.86);
        c.lineTo(-0.40, -0.50);
        c.cubicTo(-0.20, -0.38, 0.10, -0.34, 0.36, -0.40);
        c.closeSubpath();
        u.addPath(c);
        u.addEllipse(QPointF(0.42, -0.84), 0.05, 0.05);
        u.addEllipse(QPointF(0.05, -0.97), 0.05, 0.05);
        u.addEllipse(QPointF(-0.32, -0.90), 0.05, 0.05);
        d.lines.moveTo(0.34, -0.46);
        d.lines.cubicTo(0.10, -0.42, -0.20, -0.44, -0.38, -0.56);
    } else if (headgear == QLatin1String("wings")) {
        QPainterPath cap;
        cap.moveTo(0.42, -0.20);
        cap.cubicTo(0.44, -0.56, 0.16, -0.72, -0.14, -0.70);
        cap.cubicTo(-0.46, -0.66, -0.60, -0.36, -0.56, -0.06);
        cap.cubicTo(-0.20, -0.18, 0.10, -0.24, 0.42, -0.20);
        cap.closeSubpath();
        u.addPath(cap);
        for (int i = 0; i < 4; ++i) {
            const double ang = -M_PI * 0.92 + i * 0.22;
            u.addPath(leaf(QPointF(-0.18, -0.40), 0.62 - i * 0.08, 0.07, ang));
        }
        for (int i = 0; i < 4; ++i) {
            const double ang = -M_PI * 0.92 + i * 0.22;
            d.lines.moveTo(-0.18, -0.40);
            d.lines.lineTo(QPointF(-0.18, -0.40) +
                           QPointF(0.5 * std::cos(ang), 0.5 * std::sin(ang)) * (1 - i * 0.1));
        }
    }
    return d;
}

Device wreath(bool wheat) {
    Device d;
    for (int side = -1; side <= 1; side += 2) {
        QPainterPath stem;
        if (wheat) {
            stem.moveTo(side * 0.42, 0.80);
            stem.cubicTo(side * 0.82, 0.40, side * 0.86, -0.20, side * 0.62, -0.78);
            d.raised.addPath(stroked(stem, 0.04));
            for (int i = 0; i < 11; ++i) {
                const double t = 0.42 + i * 0.054;
                const QPointF p =
                    cubicPoint(QPointF(side * 0.42, 0.80), QPointF(side * 0.82, 0.40),
                               QPointF(side * 0.86, -0.20), QPointF(side * 0.62, -0.78), t);
                const QPointF q =
                    cubicPoint(QPointF(side * 0.42, 0.80), QPointF(side * 0.82, 0.40),
                               QPointF(side * 0.86, -0.20), QPointF(side * 0.62, -0.78), t + 0.01);
                const double ang = std::atan2(q.y() - p.y(), q.x() - p.x());
                d.raised.addPath(leaf(p, 0.17, 0.05, ang - 0.5));
                d.raised.addPath(leaf(p, 0.17, 0.05, ang + 0.5));
            }
            // a long leaf hanging from each stalk
            d.raised.addPath(
                leaf(QPointF(side * 0.64, 0.40), 0.45, 0.05, side < 0 ? M_PI * 0.62 : M_PI * 0.38));
        } else {
            stem.moveTo(0, 0.86);
            stem.cubicTo(side * 0.70, 0.80, side * 0.92, 0.10, side * 0.66, -0.62);
            d.raised.addPath(stroked(stem, 0.035));
            for (int i = 0; i < 12; ++i) {
                const double t = 0.08 + i * 0.075;
                const QPointF p =
                    cubicPoint(QPointF(0, 0.86), QPointF(side * 0.70, 0.80),
                               QPointF(side * 0.92, 0.10), QPointF(side * 0.66, -0.62), t);
                const QPointF q =
                    cubicPoint(QPointF(0, 0.86), QPointF(side * 0.70, 0.80),
                               QPointF(side * 0.92, 0.10), QPointF(side * 0.66, -0.62), t + 0.01);
                const double ang = std::atan2(q.y() - p.y(), q.x() - p.x());
                d.raised.addPath(leaf(p, 0.2, 0.055, ang - 0.55));
                d.raised.addPath(leaf(p, 0.2, 0.055, ang + 0.55));
            }
        }
    }
    if (!wheat) {
        QPainterPath bow;
        bow.addEllipse(QPointF(-0.08, 0.86), 0.08, 0.05);
        bow.addEllipse(QPointF(0.08, 0.86), 0.08, 0.05);
        d.upper.addPath(bow);
    }
    return d;
}

Device shield() {
    Device d;
    QPainterPath s;
    s.moveTo(-0.55, -0.62);
    s.quadTo(0, -0.52, 0.55, -0.62);
    s.lineTo(0.55, 0.05);
    s.cubicTo(0.55, 0.45, 0.25, 0.62, 0, 0.80);
    s.cubicTo(-0.25, 0.62, -0.55, 0.45, -0.55, 0.05);
    s.closeSubpath();
    d.raised = s;
    d.lines.moveTo(-0.55, -0.30);
    d.lines.quadTo(0, -0.22, 0.55, -0.30);
    for (int i = -3; i <= 3; ++i) {
        d.lines.moveTo(i * 0.14, -0.24);
        d.lines.lineTo(i * 0.14, 0.62 - 0.10 * std::abs(i));
    }
    // olive branches behind the shield
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < 5; ++i)
            d.upper.addPath(leaf(QPointF(side * (0.55 + i * 0.02), 0.40 - i * 0.2), 0.2, 0.05,
                                 side < 0 ? M_PI + 0.5 : -0.5));
    return d;
}

Device owl() {
    Device d;
    QPainterPath body;
    body.moveTo(0, -0.10);
    body.cubicTo(0.42, -0.10, 0.46, 0.50, 0.22, 0.80);
    body.lineTo(-0.22, 0.80);
    body.cubicTo(-0.46, 0.50, -0.42, -0.10, 0, -0.10);
    d.raised.addPath(body);
    d.raised.addEllipse(QPointF(0, -0.36), 0.36, 0.32);
    // ear tufts
    QPainterPath tufts;
    tufts.moveTo(-0.30, -0.50);
    tufts.lineTo(-0.34, -0.72);
    tufts.lineTo(-0.14, -0.62);
    tufts.moveTo(0.30, -0.50);
    tufts.lineTo(0.34, -0.72);
    tufts.lineTo(0.14, -0.62);
    d.raised.addPath(tufts);
    for (int side = -1; side <= 1; side += 2) {
        d.upper.addEllipse(QPointF(side * 0.15, -0.38), 0.13, 0.13);
        d.lines.addEllipse(QPointF(side * 0.15, -0.38), 0.05, 0.05);
    }
    QPainterPath beak;
    beak.moveTo(-0.04, -0.26);
    beak.lineTo(0.04, -0.26);
    beak.lineTo(0, -0.14);
    beak.closeSubpath();
    d.upper.addPath(beak);
    // wing and breast feathers
    for (int side = -1; side <= 1; side += 2) {
        d.lines.moveTo(side * 0.30, 0.0);
        d.lines.cubicTo(side * 0.40, 0.25, side * 0.32, 0.55, side * 0.16, 0.74);
    }
    for (int row = 0; row < 4; ++row)
        for (int i = -1; i <= 1; ++i) {
            const QPointF c(i * 0.12 + (row % 2) * 0.06 - 0.03, 0.05 + row * 0.15);
            d.lines.moveTo(c + QPointF(-0.05, 0));
            d.lines.quadTo(c + QPointF(0, 0.06), c + QPointF(0.05, 0));
        }
    // feet and an olive sprig
    d.lines.moveTo(-0.12, 0.80);
    d.lines.lineTo(-0.12, 0.88);
    d.lines.moveTo(0.12, 0.80);
    d.lines.lineTo(0.12, 0.88);
    QPainterPath sprig;
    sprig.moveTo(-0.50, -0.10);
    sprig.quadTo(-0.70, -0.40, -0.62, -0.78);
    d.raised.addPath(stroked(sprig, 0.03));
    d.raised.addPath(leaf(QPointF(-0.58, -0.34), 0.22, 0.05, -M_PI * 0.85));
    d.raised.addPath(leaf(QPointF(-0.62, -0.52), 0.22, 0.05, -M_PI * 0.25));
    d.raised.addEllipse(QPointF(-0.50, -0.62), 0.05, 0.05);
    return d;
}

Device temple(int columns) {
    Device d;
    d.raised.addRect(QRectF(-0.80, 0.50, 1.60, 0.10));
    d.raised.addRect(QRectF(-0.72, 0.40, 1.44, 0.10));
    d.raised.addRect(QRectF(-0.70, -0.22, 1.40, 0.12));
    QPainterPath roof;
    roof.moveTo(-0.76, -0.24);
    roof.lineTo(0, -0.62);
    roof.lineTo(0.76, -0.24);
    roof.closeSubpath();
    d.raised.addPath(roof);
    for (int i = 0; i < columns; ++i) {
        const double x = -0.60 + 1.2 * i / (columns - 1);
        d.raised.addRect(QRectF(x - 0.045, -0.10, 0.09, 0.50));
        d.lines.moveTo(x, -0.06);
        d.lines.lineTo(x, 0.36);
    }
    d.lines.moveTo(-0.56, -0.30);
    d.lines.lineTo(0, -0.56);
    d.lines.lineTo(0.56, -0.30);
    d.lines.lineTo(-0.56, -0.30);
    d.lines.addEllipse(QPointF(0, -0.40), 0.06, 0.06);
    return d;
}

Device harp() {
    Device d;
    QPainterPath frame;
    frame.moveTo(-0.40, 0.75);
    frame.lineTo(-0.40, -0.55);
    frame.cubicTo(-0.10, -0.80, 0.10, -0.30, 0.45, -0.55);
    frame.cubicTo(0.40, -0.10, 0.10, 0.40, -0.40, 0.75);
    d.raised.addPath(stroked(frame, 0.09));
    d.raised.addEllipse(QPointF(-0.40, -0.60), 0.08, 0.08);
    for (int i = 1; i < 10; ++i) {
        const double x = -0.40 + i * 0.082;
        const double top = -0.62 + 0.1 * std::sin(i * 0.4) + i * 0.014;
        const double bottom = 0.75 - i * 0.13;
        d.upper.addPath(stroked(
            [&] {
                QPainterPath s;
                s.moveTo(x, top + 0.12);
                s.lineTo(x, bottom);
                return s;
            }(),
            0.018));
    }
    return d;
}

Device eagle() {
    Device d;
    d.raised.addEllipse(QPointF(0, 0.0), 0.20, 0.42);
    d.raised.addEllipse(QPointF(0.02, -0.50), 0.15, 0.14);
    QPainterPath beak;
    beak.moveTo(0.12, -0.56);
    beak.quadTo(0.32, -0.56, 0.28, -0.40);
    beak.lineTo(0.14, -0.46);
    beak.closeSubpath();
    d.raised.addPath(beak);
    for (int side = -1; side <= 1; side += 2) {
        QPainterPath wing;
        wing.moveTo(side * 0.14, -0.30);
        wing.cubicTo(side * 0.30, -0.60, side * 0.55, -0.80, side * 0.72, -0.82);
        // feather tips down the outer edge
        for (int i = 0; i < 5; ++i) {
            const double y = -0.70 + i * 0.17;
            const double x = 0.86 - i * 0.05;
            wing.lineTo(side * x, y + 0.04);
            wing.lineTo(side * (x - 0.12), y + 0.12);
        }
        wing.cubicTo(side * 0.50, 0.16, side * 0.30, 0.10, side * 0.16, 0.06);
        wing.closeSubpath();
        d.raised.addPath(wing);
        for (int i = 0; i < 5; ++i) {
            d.lines.moveTo(side * 0.20, -0.20 + i * 0.05);
            d.lines.quadTo(side * 0.45, -0.50 + i * 0.15, side * (0.80 - i * 0.05),
                           -0.66 + i * 0.17);
        }
        d.lines.moveTo(side * 0.22, -0.36);
        d.lines.quadTo(side * 0.45, -0.55, side * 0.66, -0.72);
        // legs with talons
        QPainterPath leg;
        leg.moveTo(side * 0.08, 0.30);
        leg.lineTo(side * 0.22, 0.58);
        leg.lineTo(side * 0.32, 0.56);
        leg.moveTo(side * 0.22, 0.58);
        leg.lineTo(side * 0.26, 0.68);
        leg.moveTo(side * 0.22, 0.58);
        leg.lineTo(side * 0.14, 0.66);
        d.raised.addPath(stroked(leg, 0.05));
    }
    for (int i = -2; i <= 2; ++i)
        d.raised.addPath(leaf(QPointF(0, 0.34), 0.46, 0.06, M_PI / 2 + i * 0.17));
    d.lines.addEllipse(QPointF(0.06, -0.53), 0.025, 0.025);
    for (int i = 0; i < 5; ++i) {
        d.lines.moveTo(-0.12, -0.16 + i * 0.11);
        d.lines.quadTo(0, -0.10 + i * 0.11, 0.12, -0.16 + i * 0.11);
    }
    return d;
}

Device tree() {
    Device d;
    QPainterPath trunk;
    trunk.moveTo(-0.08, -0.05);
    trunk.lineTo(0.08, -0.05);
    trunk.cubicTo(0.08, 0.40, 0.12, 0.62, 0.36, 0.72);
    trunk.lineTo(-0.36, 0.72);
    trunk.cubicTo(-0.12, 0.62, -0.08, 0.40, -0.08, -0.05);
    trunk.closeSubpath();
    d.raised.addPath(trunk);
    Rng rng(7);
    for (int i = 0; i < 46; ++i) {
        const double a = rng.range(0, 2 * M_PI), r = std::sqrt(rng.next()) * 0.52;
        d.raised.addEllipse(QPointF(r * std::cos(a), -0.36 + r * std::sin(a) * 0.75), 0.10, 0.09);
    }
    for (int i = -2; i <= 2; ++i) {
        d.lines.moveTo(0, 0.0);
        d.lines.quadTo(i * 0.1, -0.2, i * 0.2, -0.38);
    }
    return d;
}

Device vitruvian() {
    Device d;
    QPainterPath figure;
    figure.addEllipse(QPointF(0, -0.50), 0.11, 0.12);
    QPainterPath limbs;
    limbs.moveTo(0, -0.38);
    limbs.lineTo(0, 0.18);
    limbs.moveTo(-0.66, -0.22);
    limbs.lineTo(0.66, -0.22);
    limbs.moveTo(-0.56, -0.52);
    limbs.lineTo(0, -0.26);
    limbs.lineTo(0.56, -0.52);
    limbs.moveTo(-0.12, 0.72);
    limbs.lineTo(0, 0.18);
    limbs.lineTo(0.12, 0.72);
    limbs.moveTo(-0.42, 0.62);
    limbs.lineTo(0, 0.18);
    limbs.lineTo(0.42, 0.62);
    figure.addPath(stroked(limbs, 0.07));
    d.upper = figure;
    QPainterPath frame;
    frame.addEllipse(QPointF(0, 0), 0.80, 0.80);
    frame.addRect(QRectF(-0.66, -0.62, 1.32, 1.34));
    d.raised = stroked(frame, 0.035);
    return d;
}

Device ship() {
    Device d;
    QPainterPath hull;
    hull.moveTo(-0.72, 0.20);
    hull.lineTo(0.74, 0.14);
    hull.cubicTo(0.62, 0.42, 0.40, 0.48, 0.0, 0.48);
    hull.cubicTo(-0.40, 0.48, -0.60, 0.44, -0.72, 0.20);
    hull.closeSubpath();
    hull.addRect(QRectF(-0.76, 0.06, 0.26, 0.16));
    d.raised.addPath(hull);
    const double masts[3] = {-0.34, 0.05, 0.42};
    for (int i = 0; i < 3; ++i) {
        const double x = masts[i], h = i == 1 ? 0.86 : 0.70;
        QPainterPath m;
        m.moveTo(x, 0.16);
        m.lineTo(x, 0.16 - h);
        d.raised.addPath(stroked(m, 0.03));
        for (int j = 0; j < 2; ++j) {
            const double top = 0.16 - h + 0.08 + j * h * 0.42, bottom = top + h * 0.34;
            const double w = 0.22 - j * 0.02 + (i == 1 ? 0.04 : 0);
            QPainterPath sail;
            sail.moveTo(x - w, top);
            sail.lineTo(x + w, top);
            sail.quadTo(x + w + 0.05, (top + bottom) / 2, x + w, bottom);
            sail.lineTo(x - w, bottom);
            sail.quadTo(x - w + 0.05, (top + bottom) / 2, x - w, top);
            d.upper.addPath(sail);
        }
    }
    for (int k = 0; k < 3; ++k) {
        d.raised.addPath(stroked(
            [&] {
                QPainterPath w;
                w.moveTo(-0.80, 0.58 + k * 0.10);
                for (int i = 0; i < 8; ++i)
                    w.quadTo(-0.70 + i * 0.2, 0.52 + k * 0.10, -0.60 + i * 0.2, 0.58 + k * 0.10);
                return w;
            }(),
            0.03));
    }
    d.lines.moveTo(-0.6, 0.30);
    d.lines.lineTo(0.6, 0.26);
    return d;
}

Device bird() {
    Device d;
    d.raised.addEllipse(QPointF(0, 0), 0.40, 0.26);
    d.raised.addEllipse(QPointF(0.36, -0.18), 0.16, 0.15);
    QPainterPath tail;
    tail.moveTo(-0.30, -0.06);
    tail.lineTo(-0.62, -0.52);
    tail.lineTo(-0.46, -0.56);
    tail.lineTo(-0.20, -0.14);
    tail.closeSubpath();
    d.raised.addPath(tail);
    QPainterPath beak;
    beak.moveTo(0.50, -0.22);
    beak.lineTo(0.66, -0.18);
    beak.lineTo(0.50, -0.14);
    d.raised.addPath(beak);
    QPainterPath branch;
    branch.moveTo(-0.80, 0.44);
    branch.quadTo(0, 0.30, 0.80, 0.46);
    d.raised.addPath(stroked(branch, 0.05));
    d.raised.addPath(leaf(QPointF(0.55, 0.40), 0.22, 0.06, 0.6));
    d.raised.addPath(leaf(QPointF(-0.50, 0.38), 0.22, 0.06, 2.4));
    d.lines.moveTo(-0.10, -0.16);
    d.lines.quadTo(0.10, 0.02, 0.28, -0.04);
    d.lines.moveTo(0.0, 0.24);
    d.lines.lineTo(-0.04, 0.36);
    d.lines.moveTo(0.12, 0.24);
    d.lines.lineTo(0.10, 0.36);
    d.lines.addEllipse(QPointF(0.40, -0.22), 0.025, 0.025);
    return d;
}

Device plant() {
    Device d;
    const double angles[3] = {-0.35, 0.0, 0.35};
    for (int i = 0; i < 3; ++i) {
        QPainterPath s;
        const QPointF top(std::sin(angles[i]) * 0.8, -0.30 - (i == 1 ? 0.25 : 0.05));
        s.moveTo(0, 0.60);
        s.quadTo(top.x() * 0.3, 0.1, top.x(), top.y());
        d.raised.addPath(stroked(s, 0.04));
        for (int k = 0; k < 9; ++k) {
            const double a = k * 2 * M_PI / 9;
            d.upper.addEllipse(top + QPointF(0.10 * std::cos(a), 0.10 * std::sin(a)), 0.06, 0.06);
        }
        d.upper.addEllipse(top, 0.06, 0.06);
    }
    for (int side = -1; side <= 1; side += 2)
        for (int k = 0; k < 3; ++k)
            d.raised.addPath(
                leaf(QPointF(0, 0.58), 0.40 - k * 0.06, 0.04, -M_PI / 2 + side * (0.9 + k * 0.25)));
    return d;
}

QPainterPath placed(const QPainterPath& unit, double scale, QPointF at, bool mirror) {
    QTransform t;
    t.translate(at.x(), at.y());
    t.scale(mirror ? -scale : scale, scale);
    return t.map(unit);
}

void drawDevice(Stage& s, const Device& d, double scale, QPointF at, bool mirror) {
    const QPainterPath raised = placed(d.raised, scale, at, mirror);
    const QPainterPath upper = placed(d.upper, scale, at, mirror);
    relief(s, raised, 1.4, true);
    s.p->save();
    s.p->setClipPath(raised.united(upper));
    engrave(s, placed(d.lines, scale, at, mirror), qMax(0.8, d.lineWidth * scale));
    s.p->restore();
    if (!upper.isEmpty()) relief(s, upper, 1.0, true);
}

// ---- finishing ---------------------------------------------------------

void toning(Stage& s, const QPainterPath& flan, const CoinPicture& pic, Rng& rng) {
    if (pic.patina.isEmpty()) return;
    s.p->save();
    s.p->setClipPath(flan);
    QColor tone;
    int spots = 14;
    if (pic.patina == QLatin1String("green")) {
        tone = QColor("#4d7f62");
        spots = 26;
    } else if (pic.patina == QLatin1String("brown")) {
        tone = QColor("#4a2e18");
    } else {
        tone = QColor("#6e6a5c");  // old silver: grey cabinet toning
    }
    for (int i = 0; i < spots; ++i) {
        const double a = rng.range(0, 2 * M_PI), r = s.R * std::sqrt(rng.next());
        const QPointF c(r * std::cos(a), r * std::sin(a));
        const double size = s.R * rng.range(0.15, 0.5);
        QRadialGradient g(c, size);
        const double strength = pic.patina == QLatin1String("toned") ? 0.22 : 0.45;
        g.setColorAt(0, withAlpha(tone, rng.range(0.5, 1.0) * strength));
        g.setColorAt(1, withAlpha(tone, 0));
        s.p->fillRect(QRectF(c.x() - size, c.y() - size, 2 * size, 2 * size), g);
    }
    s.p->restore();
}

// Fine grain and, on circulated pieces, hairline scratches.
void surface(QImage& image, const QPainterPath& flan, double wear, Rng& rng, double R) {
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(image.width() / 2.0, image.height() / 2.0);
        p.setClipPath(flan);
        const int scratches = int(wear * 70);
        for (int i = 0; i < scratches; ++i) {
            const QPointF a(rng.range(-R, R), rng.range(-R, R));
            const double ang = rng.range(0, M_PI), len = rng.range(R * 0.05, R * 0.35);
            const QPointF b = a + QPointF(len * std::cos(ang), len * std::sin(ang));
            p.setPen(QPen(i % 2 ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 40), 0.7));
            p.drawLine(a, b);
        }
    }
    const double amount = 3 + wear * 6;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0) continue;
            const int n = int((rng.next() - 0.5) * 2 * amount * alpha / 255);
            line[x] =
                qRgba(qBound(0, qRed(line[x]) + n, alpha), qBound(0, qGreen(line[x]) + n, alpha),
                      qBound(0, qBlue(line[x]) + n, alpha), alpha);
        }
    }
}

}  // namespace

CoinPicture pictureFromJson(const QJsonObject& o, const QString& seedText) {
    CoinPicture p;
    p.file = o.value(QLatin1String("file")).toString();
    p.metal = o.value(QLatin1String("metal")).toString(QStringLiteral("silver"));
    p.ring = o.value(QLatin1String("ring")).toString();
    p.shape = o.value(QLatin1String("shape")).toString(QStringLiteral("round"));
    p.top = o.value(QLatin1String("top")).toString();
    p.bottom = o.value(QLatin1String("bottom")).toString();
    p.center = o.value(QLatin1String("center")).toString();
    p.device = o.value(QLatin1String("device")).toString(QStringLiteral("none"));
    p.facing = o.value(QLatin1String("facing")).toString(QStringLiteral("right"));
    p.headgear = o.value(QLatin1String("headgear")).toString(QStringLiteral("none"));
    p.font = o.value(QLatin1String("font")).toString(QStringLiteral("serif"));
    p.stars = o.value(QLatin1String("stars")).toBool();
    p.beads = o.value(QLatin1String("beads")).toBool();
    p.ancient = o.value(QLatin1String("ancient")).toBool();
    p.wear = o.value(QLatin1String("wear")).toDouble(p.ancient ? 0.5 : 0.2);
    p.patina = o.value(QLatin1String("patina")).toString();
    p.seed = fnv1a(seedText);
    return p;
}

QImage drawCoin(const CoinPicture& pic, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Rng rng(pic.seed);
    const double R = size * 0.43;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(size / 2.0, size / 2.0);

    const QString shape = pic.ancient && pic.shape == QLatin1String("round")
                              ? QStringLiteral("irregular")
                              : pic.shape;
    const QPainterPath flan = flanPath(shape, R, rng);

    // A soft shadow on the surface the coin lies on.
    for (int i = 8; i >= 1; --i) {
        painter.save();
        painter.translate(R * 0.035, R * 0.05);
        const double grow = 1 + i * 0.012;
        painter.scale(grow, grow);
        painter.fillPath(flan, QColor(0, 0, 0, 10));
        painter.restore();
    }

    // Struck by hand and two thousand years in the ground: duller metal.
    const bool oldMetal = pic.ancient && (pic.metal == QLatin1String("bronze") ||
                                          pic.metal == QLatin1String("silver"));
    const Metal metal = metalOf(oldMetal ? QStringLiteral("ancient-") + pic.metal : pic.metal);
    Stage s{&painter, metal, R, qBound(0.25, 1.0 - 0.65 * pic.wear, 1.0)};

    // Flan, and for two metals the ring around the core.
    const bool bimetal = !pic.ring.isEmpty();
    const double coreRadius = R * 0.70;
    if (bimetal) {
        Stage ring{&painter, metalOf(pic.ring), R, s.contrast};
        fillField(ring, flan, R);
        QPainterPath core;
        core.addEllipse(QPointF(0, 0), coreRadius, coreRadius);
        fillField(s, core, coreRadius);
        QPen seam(withAlpha(metal.dark, 0.8), 1.2);
        painter.strokePath(core, seam);
    } else {
        fillField(s, flan, R);
    }
    toning(s, flan, pic, rng);

    // Rim: the outer edge lit at the upper left, the inner wall at the lower right.
    const Stage rimStage{&painter, bimetal ? metalOf(pic.ring) : metal, R, s.contrast};
    double inner = pic.ancient ? 1.0 : 0.89;
    if (!pic.ancient) {
        const QPainterPath innerEdge = QTransform::fromScale(inner, inner).map(flan);
        QPainterPath rim = flan.subtracted(innerEdge);
        QLinearGradient g(QPointF(-R, -R), QPointF(R, R));
        g.setColorAt(0, rimStage.metal.light);
        g.setColorAt(0.5, rimStage.metal.base);
        g.setColorAt(1, rimStage.metal.dark);
        painter.fillPath(rim, g);
        QLinearGradient wall(QPointF(-R, -R), QPointF(R, R));
        wall.setColorAt(0, withAlpha(rimStage.metal.dark, 0.9));
        wall.setColorAt(1, withAlpha(rimStage.metal.light, 0.9));
        painter.strokePath(innerEdge, QPen(QBrush(wall), qMax(1.0, R / 80)));
    }
    QLinearGradient edge(QPointF(-R, -R), QPointF(R, R));
    edge.setColorAt(0, withAlpha(rimStage.metal.light, 0.9));
    edge.setColorAt(1, withAlpha(rimStage.metal.dark, 1.0));
    painter.strokePath(flan, QPen(QBrush(edge), qMax(1.0, R / 90)));

    // The die: everything struck, off centre on the ancient pieces.
    painter.save();
    painter.setClipPath(QTransform::fromScale(inner - 0.005, inner - 0.005).map(flan));
    QPointF at(0, 0);
    double dieR = R * (pic.ancient ? 1.0 : inner);
    if (pic.ancient) at = QPointF(rng.range(-0.12, 0.12) * R, rng.range(-0.1, 0.1) * R);
    painter.translate(at);

    double legendOuter = dieR * 0.95;
    if (pic.beads || pic.ancient) {
        QPainterPath beads;
        const int count = pic.ancient ? 70 : 96;
        const double br = dieR * (pic.ancient ? 0.92 : 0.95);
        for (int i = 0; i < count; ++i) {
            const double a = 2 * M_PI * i / count;
            beads.addEllipse(QPointF(br * std::cos(a), br * std::sin(a)), dieR * 0.016,
                             dieR * 0.016);
        }
        relief(s, beads, 0.7);
        legendOuter = br - dieR * 0.05;
    }
    if (pic.stars) {
        const double sr = bimetal ? (R * 0.70 + R * inner) / 2 : dieR * 0.84;
        QPainterPath stars;
        for (int i = 0; i < 12; ++i) {
            const double a = -M_PI / 2 + 2 * M_PI * i / 12;
            stars.addPath(star(QPointF(sr * std::cos(a), sr * std::sin(a)), R * 0.055));
        }
        Stage st = bimetal ? Stage{&painter, metalOf(pic.ring), R, s.contrast} : s;
        relief(st, stars, 1.0);
        if (!bimetal) legendOuter = sr - R * 0.09;
    }
    if (bimetal) legendOuter = coreRadius * 0.93;

    // Legends.
    const double letter = R * (pic.ancient ? 0.15 : 0.125);
    const QFont font = legendFont(pic, letter);
    const double capHeight = QFontMetricsF(font).capHeight();
    const double topSpan = pic.bottom.isEmpty() ? M_PI * 1.35 : M_PI * 0.95;
    relief(s, arcText(pic.top, font, legendOuter - capHeight, true, topSpan), 1.0);
    relief(s, arcText(pic.bottom, font, legendOuter - capHeight, false, M_PI * 0.75), 1.0);

    // Device and field text.
    const double room = legendOuter - capHeight * 1.25;
    const bool mirror = pic.facing == QLatin1String("left");
    const QString dev = pic.device;
    if (dev == QLatin1String("profile")) {
        // The bust stays clear of the legend below it.
        const bool bust = !pic.ancient;
        drawDevice(s, profile(pic.headgear, bust), room * (bust ? 0.88 : 0.95),
                   QPointF(0, room * (bust ? -0.04 : 0.02)), mirror);
    } else if (dev == QLatin1String("wreath") || dev == QLatin1String("wheat")) {
        drawDevice(s, wreath(dev == QLatin1String("wheat")), room * 0.92, QPointF(0, 0), false);
    } else if (dev == QLatin1String("shield")) {
        drawDevice(s, shield(), room * 0.80, QPointF(0, -room * 0.05), false);
    } else if (dev == QLatin1String("owl")) {
        drawDevice(s, owl(), room * 0.92, QPointF(room * 0.05, 0), mirror);
    } else if (dev == QLatin1String("temple")) {
        drawDevice(s, temple(pic.center.isEmpty() ? 6 : 8), room * 0.88, QPointF(0, 0), false);
    } else if (dev == QLatin1String("harp")) {
        drawDevice(s, harp(), room * 0.90, QPointF(room * 0.02, 0), false);
    } else if (dev == QLatin1String("eagle")) {
        drawDevice(s, eagle(), room * 0.95, QPointF(0, room * 0.08), mirror);
    } else if (dev == QLatin1String("tree")) {
        drawDevice(s, tree(), room * 0.95, QPointF(0, room * 0.05), false);
    } else if (dev == QLatin1String("vitruvian")) {
        drawDevice(s, vitruvian(), room * 0.95, QPointF(0, 0), false);
    } else if (dev == QLatin1String("ship")) {
        drawDevice(s, ship(), room * 0.88, QPointF(0, -room * 0.05), false);
    } else if (dev == QLatin1String("bird")) {
        drawDevice(s, bird(), room * 0.85, QPointF(0, -room * 0.05), mirror);
    } else if (dev == QLatin1String("plant")) {
        drawDevice(s, plant(), room * 0.80, QPointF(0, -room * 0.15), false);
    }

    if (!pic.center.isEmpty()) {
        const bool numeral = dev == QLatin1String("numeral");
        const bool framed = dev == QLatin1String("wreath") || dev == QLatin1String("wheat");
        const bool below = !numeral && !framed && dev != QLatin1String("none");
        const int lines = int(pic.center.count(QLatin1Char('\n'))) + 1;
        double px = numeral ? room * 0.95 : framed ? room * 0.30 : room * 0.34;
        if (numeral && pic.center.size() > 2) px = room * 0.62;
        if (framed && pic.center.size() <= 2) px = room * 0.75;
        if (!numeral && lines > 2) px *= 0.8;
        QFont f = legendFont(pic, px);
        if (numeral) f.setWeight(QFont::Black);
        QPointF c(0, numeral ? room * 0.0 : 0);
        if (below) c = QPointF(0, room * 0.74);
        if (numeral) {
            // Centre the figures on their cap height.
            c.setY(QFontMetricsF(f).capHeight() * 0.0);
        }
        relief(s, blockText(pic.center, f, c), numeral ? 1.8 : 1.0);
    }
    painter.restore();

    // Sheen of a lustrous piece: a soft light over the upper left.
    if (pic.wear < 0.5) {
        painter.save();
        painter.setClipPath(flan);
        QRadialGradient sheen(QPointF(-R * 0.35, -R * 0.45), R * 0.9);
        sheen.setColorAt(0, QColor(255, 255, 255, int(70 * (1 - pic.wear * 2))));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(QRectF(-R, -R, 2 * R, 2 * R), sheen);
        painter.restore();
    }
    painter.end();

    surface(image, flan, pic.wear, rng, R);
    return image;
}

}  // namespace tv::example
