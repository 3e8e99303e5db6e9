/*
 * Replaces a keyed curve by fewer Hermite segments where the tolerance allows. fitHermite hands
 * the keys to fitRun, which searches for the start and end tangents whose single span deviates
 * least from the keyed curve, as sampled by fitError. If that error is not below the tolerance,
 * the run is cut at its middle key and both parts are fitted again, earlier part first, which
 * keeps the segments in time order.
 */
#include "kz/base/kzBezier.h"

#include <cmath>
#include <vector>

#include "kz/base/kzLogSink.h"
#include "kz/base/kzList.h"

namespace kz {

namespace {

// The grid search starts wide and refines around the best pair found so far.
constexpr float kStartRange = 100.0f;
constexpr float kStartStep = 10.0f;
constexpr float kStartError = 65535.0f;
constexpr int kPasses = 5;
constexpr float kSampleStep = 0.01f;

void appendSegment(const HermiteKey& first, const HermiteKey& last, float startTangent, float endTangent,
                   List<BezierSegment>& segments)
{
    BezierSegment segment;
    segment.m_startTangent = startTangent;
    segment.m_endTangent = endTangent;
    segment.m_controlPoints[0] = Vector2<float>(first.m_time, first.m_value);
    segment.m_controlPoints[3] = Vector2<float>(last.m_time, last.m_value);
    segments.pushBack(segment);
}

// Largest deviation between the keyed curve and one Hermite span over the whole run, with u the
// run's normalised key times.
float fitError(const HermiteKey* keys, int n, const float* u, float s0, float s1)
{
    const float a = keys[0].m_value;
    const float b = keys[n - 1].m_value;
    float worst = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        const HermiteKey& k0 = keys[i];
        const HermiteKey& k1 = keys[i + 1];
        const float dt = k1.m_time - k0.m_time;
        if (!(dt > 0.0f))
            continue;
        const float du = u[i + 1] - u[i];
        // The end of a span is left to the next span's first sample: a span 0.025 long is read at
        // 0, 0.01 and 0.02.
        for (float f = 0.0f; f < dt; f += kSampleStep) {
            const float s = f / dt;
            const float keyed = Bezier::evaluateHermite(k0.m_value, k0.m_outTangent, k1.m_value, k1.m_inTangent, s);
            const float fitted = Bezier::evaluateHermite(a, s0, b, s1, u[i] + s * du);
            const float error = std::fabs(keyed - fitted);
            if (error > worst)
                worst = error;
        }
    }
    return worst;
}

void fitRun(const HermiteKey* keys, int n, float tolerance, List<BezierSegment>& segments)
{
    if (n <= 1)
        return;
    if (n == 2) {
        // The tangents already refer to this pair's unit interval, so the span is copied exactly
        // and the recursion ends.
        appendSegment(keys[0], keys[1], keys[0].m_outTangent, keys[1].m_inTangent, segments);
        return;
    }

    std::vector<float> u(static_cast<size_t>(n));
    const float span = keys[n - 1].m_time - keys[0].m_time;
    u[0] = 0.0f;
    for (int i = 1; i < n; ++i)
        u[static_cast<size_t>(i)] = u[static_cast<size_t>(i - 1)] + (keys[i].m_time - keys[i - 1].m_time) / span;
    // The summed fractions can miss 1 by rounding.
    u[static_cast<size_t>(n - 1)] = 1.0f;

    float centre0 = 0.0f;
    float centre1 = 0.0f;
    float range = kStartRange;
    float step = kStartStep;
    float bestError = kStartError;
    float best0 = 0.0f;
    float best1 = 0.0f;
    // The first pass tries -100 to 90 in steps of 10 for both tangents; the last searches 0.01
    // either side of the best pair in steps of 0.001.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (float s0 = centre0 - range; s0 < centre0 + range; s0 += step) {
            for (float s1 = centre1 - range; s1 < centre1 + range; s1 += step) {
                const float error = fitError(keys, n, u.data(), s0, s1);
                if (error < bestError) {
                    bestError = error;
                    best0 = s0;
                    best1 = s1;
                }
            }
        }
        centre0 = best0;
        centre1 = best1;
        range *= 0.1f;
        step *= 0.1f;
    }

    // Strict, so a tolerance of 0 is never met and the run splits down to key pairs.
    if (bestError < tolerance) {
        appendSegment(keys[0], keys[n - 1], best0, best1, segments);
        return;
    }
    // The middle key ends the first run and starts the second.
    const int m = n / 2;
    // With 5 keys m is 2 and both calls get 3 keys.
    fitRun(keys, m + 1, tolerance, segments);
    fitRun(keys + m, n - m, tolerance, segments);
}

}  // namespace

// At s = 0 only a has weight and at s = 1 only b, so the tangents never move the ends.
float Bezier::evaluateHermite(float a, float ta, float b, float tb, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    const float h11 = s3 - s2;
    return h00 * a + h10 * ta + h01 * b + h11 * tb;
}

void Bezier::fitHermite(const HermiteKey* keys, int keyCount, float tolerance, List<BezierSegment>& segments)
{
    // The list may already hold segments; only those added here are logged.
    const int before = segments.getCount();
    if (keys && keyCount > 0)
        fitRun(keys, keyCount, tolerance, segments);
    KZ_LOG_INFO("fitHermite -> %i/%i keys\r\n",
                segments.getCount() - before, keyCount);
}

}  // namespace kz
