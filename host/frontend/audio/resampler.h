/* Adaptive-rate resampler: interleaved int16 frames pushed at the input rate into a float ring,
 * pulled at the output rate through a windowed-sinc polyphase table, with a drift controller
 * that stretches the read step so the ring hovers around a target latency. No globals; push
 * and pull allocate nothing and never block (the caller holds the audio stream's lock around
 * both). Plain C. */
#ifndef PSX_HOST_FRONTEND_RESAMPLER_H
#define PSX_HOST_FRONTEND_RESAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;        /* 1 or 2 */
    double input_rate;       /* frames per second pushed */
    double output_rate;      /* frames per second pulled */
    int32_t taps;            /* filter length per phase, even, at least 4 */
    int32_t phases;          /* sub-sample positions of the table, at least 16 */
    double target_latency_ms;
    double max_latency_ms;   /* sizes the ring */
    double kp;               /* proportional gain on the filtered error */
    double ki;               /* integral gain (per second) */
    double limit;            /* bound of the rate correction and of the integrator */
    double filter_ms;        /* time constant of the fill-error smoothing */
    double slew_pct_per_s;   /* fastest change of the correction, percent per second */
    double dead_band_ms;     /* around the target, the error counts as zero */
} RabConfig;

typedef struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns; /* output frames produced while primed without enough input */
    uint64_t overruns;  /* input frames dropped because the ring was full */
    double fill_ms;     /* at the last pull */
    double correction;
} RabStats;

typedef struct RabState {
    RabConfig cfg;
    int32_t half_taps;
    float* table; /* phases x taps */
    float* ring;  /* capacity x channels, int16 full scale = 1.0 */
    int64_t capacity;
    uint64_t write_pos; /* frames ever written */
    double read_pos;    /* same origin, fractional */
    double step;
    double filtered_error, correction, integrator;
    double gain;
    int32_t primed;
    float last[2];
    RabStats stats;
} RabState;

void rab_config_defaults(RabConfig* cfg);
/* 0, or 1 missing argument, 2 channels, 3 taps, 4 phases, 5 rates, 6 table allocation,
 * 7 ring allocation. */
int rab_init(RabState* st, const RabConfig* cfg);
void rab_free(RabState* st);
double rab_fill_ms(const RabState* st);
int rab_push(RabState* st, const int16_t* frames, int count);
int rab_pull(RabState* st, int16_t* out, int count);
void rab_get_stats(const RabState* st, RabStats* out);

#ifdef __cplusplus
}
#endif

#endif
