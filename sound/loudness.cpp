// Integrated loudness: two biquads of K-weighting, 400 ms blocks, two gates.
#include "sound/loudness.h"

#include <cmath>
#include <vector>

namespace {

// A biquad's coefficients (a0 = 1) and its two states.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1, z2;
};

double step(Biquad *q, double x) {
    double y = q->b0 * x + q->z1;
    q->z1 = q->b1 * x - q->a1 * y + q->z2;
    q->z2 = q->b2 * x - q->a2 * y;
    return y;
}

double db_of(double power) { return power > 0 ? 10 * log10(power) : -200; }

}  // namespace

double loudness_lufs(const float *s, long n, int rate, int channels) {
    // The K-weighting at any rate: a high shelf of +4 dB above about 1.7 kHz (the head),
    // then a high-pass near 38 Hz.
    double fs = (double)rate;
    double k = tan(M_PI * 1681.974450955533 / fs), q = 0.7071752369554196;
    double vh = pow(10.0, 3.999843853973347 / 20), vb = pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    Biquad shelf = {(vh + vb * k / q + k * k) / a0,
                    2 * (k * k - vh) / a0,
                    (vh - vb * k / q + k * k) / a0,
                    2 * (k * k - 1) / a0,
                    (1 - k / q + k * k) / a0,
                    0,
                    0};
    k = tan(M_PI * 38.13547087602444 / fs);
    q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    Biquad high = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0, 0, 0};

    long block = (long)(0.4 * fs), hop = block / 4;
    if (n < block) return -200;
    std::vector<double> hop_power;  // the K-weighted energy of each quarter block
    double sum = 0;
    for (long i = 0; i < n; i++) {
        double y = step(&high, step(&shelf, (double)s[i]));
        sum += y * y;
        if ((i + 1) % hop == 0) {
            hop_power.push_back(sum);
            sum = 0;
        }
    }
    std::vector<double> blocks;  // mean square of each block, over the channels
    for (size_t i = 0; i + 4 <= hop_power.size(); i++)
        blocks.push_back((hop_power[i] + hop_power[i + 1] + hop_power[i + 2] + hop_power[i + 3]) /
                         (double)(4 * hop) * channels);
    auto gated_mean = [&](double floor_lufs) {
        double total = 0;
        int count = 0;
        for (double p : blocks)
            if (-0.691 + db_of(p) > floor_lufs) {
                total += p;
                count++;
            }
        return count > 0 ? total / count : 0.0;
    };
    double absolute = gated_mean(-70);
    if (absolute <= 0) return -200;
    double relative = gated_mean(-0.691 + db_of(absolute) - 10);
    return relative > 0 ? -0.691 + db_of(relative) : -200;
}

double peak_dbfs(const float *s, long n) {
    double p = 0;
    for (long i = 0; i < n; i++) p = fmax(p, fabs((double)s[i]));
    return p > 0 ? 20 * log10(p) : -200;
}

double rms_dbfs(const float *s, long n) {
    double sum = 0;
    for (long i = 0; i < n; i++) sum += (double)s[i] * s[i];
    return n > 0 ? db_of(sum / (double)n) : -200;
}
