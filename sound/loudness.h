// Loudness and level of rendered sound, as meters measure them: integrated loudness by
// the broadcast standard's K-weighting and gating (LUFS), and peak and RMS levels in
// dBFS. For the benchmarks and tests that measure the engine's output.
#pragma once

// The integrated loudness of the mono samples s[0..n-1] at `rate`, heard on `channels`
// identical channels (the outputs carry one voice twice, and a meter sums the channels'
// power): K-weighted mean square over 400 ms blocks a quarter apart, blocks below -70
// LUFS and then those 10 LU below the mean of the rest left out. Returns LUFS, or -200
// when no block passes the gates (silence, or fewer than 400 ms of samples).
double loudness_lufs(const float *s, long n, int rate, int channels);

// The largest magnitude of s[0..n-1] in dBFS (-200 for silence).
double peak_dbfs(const float *s, long n);

// The RMS level of s[0..n-1] in dBFS (-200 for silence).
double rms_dbfs(const float *s, long n);
