/*
 * Picks the image nearest the cursor and places the point on it. CursorLineHit measures each cut
 * line, NearestCursorLine chooses among the hits, and PointAlongLine turns a parameter t into a
 * point; NearestSliceLocation chooses by location instead.
 */
#include "app/core/Study3DCursor.h"

#include <cmath>

namespace vistrel {

TCursorLineHit CursorLineHit(const TVector2& point, const TSegment2& line) {
    if (std::fabs(line.X1 - line.X2) <= 0.01 && std::fabs(line.Y1 - line.Y2) <= 0.01) return {};
    TVector2 nearest;
    double t = -1;
    const double distance = PointSegmentDistance(point, line, nearest, t);
    // At the ends the parameter is left alone: the end says which it is.
    if (t < 0) t = nearest.X == line.X1 && nearest.Y == line.Y1 ? 0 : 1;
    return {distance, t};
}

int NearestCursorLine(const std::vector<TCursorLineHit>& hits) {
    int best = -1;
    double bestDistance = 99999.0;
    for (size_t k = 0; k < hits.size(); ++k) {
        const double d = hits[k].Distance;
        // The -1 of an absent line fails the first test, and the strict comparison keeps the
        // earlier of two equal distances.
        if (d >= 0 && d < bestDistance) {
            best = int(k);
            bestDistance = d;
        }
    }
    return best;
}

int NearestSliceLocation(double sourceLocation, const std::vector<std::optional<double>>& locations) {
    const double s = std::fabs(sourceLocation);
    int best = -1;
    double bestDifference = 9999.0;
    for (size_t k = 0; k < locations.size(); ++k) {
        if (!locations[k]) continue;
        const double difference = std::fabs(std::fabs(*locations[k]) - s);
        // For a source at 11 and locations 5, 10, 15, 20 the differences are 6, 1, 4: the walk
        // stops at 15 and returns index 1.
        if (k > 0 && !(difference < bestDifference)) break;
        best = int(k);
        bestDifference = difference;
    }
    return best;
}

bool PointAlongLine(const TSegment2& line, double t, TVector2& point) {
    const double vx = line.X2 - line.X1, vy = line.Y2 - line.Y1;
    if (vx == 0 && vy == 0) return false;
    point = {line.X1 + t * vx, line.Y1 + t * vy};
    return true;
}

} // namespace vistrel
