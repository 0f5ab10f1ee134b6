// Signed distance functions of the shapes the icons are drawn from: negative
// inside, positive outside, in pixels of the 32 x 32 grid (pixel (i, j)
// covers [i, i+1] x [j, j+1]). Portable: no windows.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace qmicons {

struct Point {
    float x, y;
};

using Shape = std::function<float(Point)>;

inline float Length(float x, float y) { return std::sqrt(x * x + y * y); }

inline Shape Circle(Point c, float r) {
    return [=](Point p) { return Length(p.x - c.x, p.y - c.y) - r; };
}

// A segment with round ends, r its half width.
inline Shape Capsule(Point a, Point b, float r) {
    return [=](Point p) {
        float px = p.x - a.x, py = p.y - a.y, bx = b.x - a.x, by = b.y - a.y;
        float t = std::clamp((px * bx + py * by) / (bx * bx + by * by), 0.0f, 1.0f);
        return Length(px - bx * t, py - by * t) - r;
    };
}

// A segment whose half width goes from ra at a to rb at b (a tapered
// stroke), with round ends.
inline Shape TaperedCapsule(Point a, Point b, float ra, float rb) {
    return [=](Point p) {
        float px = p.x - a.x, py = p.y - a.y, bx = b.x - a.x, by = b.y - a.y;
        float t = std::clamp((px * bx + py * by) / (bx * bx + by * by), 0.0f, 1.0f);
        return Length(px - bx * t, py - by * t) - (ra + (rb - ra) * t);
    };
}

// Exact distance to a closed polygon (any winding), dilated by r: a polygon
// with corners rounded to radius r whose straight edges lie r outside the
// given ones.
inline Shape RoundedPolygon(std::vector<Point> v, float r) {
    return [v = std::move(v), r](Point p) {
        float d = (p.x - v[0].x) * (p.x - v[0].x) + (p.y - v[0].y) * (p.y - v[0].y);
        float s = 1.0f;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
            float wx = p.x - v[i].x, wy = p.y - v[i].y;
            float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
            float bx = wx - ex * t, by = wy - ey * t;
            d = std::min(d, bx * bx + by * by);
            bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = ex * wy > ey * wx;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * std::sqrt(d) - r;
    };
}

inline Shape RoundedBox(float left, float top, float right, float bottom, float r) {
    return RoundedPolygon({{left + r, top + r}, {right - r, top + r}, {right - r, bottom - r}, {left + r, bottom - r}},
                          r);
}

// A circular arc of radius R about c, stroked with half width w, from angle
// a0 to angle a1 (radians, counter-clockwise on screen is negative y, so
// angles here run clockwise from the +x axis as y grows downward), with
// round ends.
inline Shape Arc(Point c, float R, float a0, float a1, float w) {
    return [=](Point p) {
        float dx = p.x - c.x, dy = p.y - c.y;
        float a = std::atan2(dy, dx);
        // Bring a into [a0, a0 + 2 pi).
        const float two_pi = 6.2831853f;
        while (a < a0) a += two_pi;
        while (a >= a0 + two_pi) a -= two_pi;
        if (a <= a1) return std::fabs(Length(dx, dy) - R) - w;
        Point e0{c.x + R * std::cos(a0), c.y + R * std::sin(a0)};
        Point e1{c.x + R * std::cos(a1), c.y + R * std::sin(a1)};
        return std::min(Length(p.x - e0.x, p.y - e0.y), Length(p.x - e1.x, p.y - e1.y)) - w;
    };
}

inline Shape Union(Shape a, Shape b) {
    return [=](Point p) { return std::min(a(p), b(p)); };
}

inline Shape Translate(Shape s, float dx, float dy) {
    return [=](Point p) { return s({p.x - dx, p.y - dy}); };
}

}  // namespace qmicons
