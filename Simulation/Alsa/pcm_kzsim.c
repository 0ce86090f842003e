/* Simulated sound cards in user space: an alsa-lib "ioplug" external PCM.

   Each card is a cable between its playback and capture streams inside one
   process. A captured frame carries what the playback stream sounds at the
   same moment, sent through the card's routing (playback channel -> input
   channel, with gain), a cubic distortion and white noise, then packed the
   way the card's hardware packs it:
     plain  one S32 word per input channel;
     qb17   hardware at twice the logical rate: each pair of frames carries
            four 24-bit words whose low two bits tag the logical input channel
            (the order of tags per group of four words is settable);
     tn61   four inputs in two words per frame: a 24-bit sample (inputs 2
            and 3) and two 20-bit samples (inputs 0 and 1).
   A card's clock follows CLOCK_MONOTONIC, and a timerfd paces poll() once
   per period, but it never runs further ahead of the application than the
   streams' buffers hold: while a running capture stream has a period not
   read or a running playback stream has nothing left to play, the clock
   waits (both streams of the card together, so the cable stays aligned).
   A slow host therefore never makes a drop-out; a scenario that wants one
   injects it ("dropout_ms": the clock runs on while the application is held
   up). Like a kernel driver a stream stops (xrun) only when avail reaches
   the stop threshold; a free-running playback stream that fell behind plays
   what is written one buffer later, as a hardware ring buffer would.

   Settings come from the PCM definition (see Simulation/Alsa/CMakeLists.txt);
   faults are injected at run time through kzsim_set_fault(). */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <sys/file.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define MAXCH 8
#define MAXIN 8
#define MAXROUTES 32
#define MIN_RING 65536

enum { LAYOUT_PLAIN, LAYOUT_QB17, LAYOUT_TN61 };

typedef struct
{
    int layout;
    unsigned rateMin, rateMax, playMin, playMax, capMin, capMax;
    int numRoutes;
    struct { int out, in; double gain; } routes[MAXROUTES];
    double gain, noiseRms, distortion;
    int tags[4];
} settings_t;

typedef struct card
{
    char name[32];
    pthread_mutex_t m;
    float (*ring)[MAXCH];
    long long* ringPos;
    long long ringSize;          /* playback frames held: grown to what the buffers need */
    /* The card's clock: wall time less the time it has waited for the
       application. Streams publish how far it may run (deadline, card time)
       whenever their application pointer moves. */
    double waited, lastNow;
    int active[2];
    int playbackWaits;           /* the application polls for playback room */
    double deadline[2];          /* how far the card runs before it waits for the stream */
    double lossDeadline[2];      /* past it the stream loses frames (overrun, underrun) */
    double roomDeadline;         /* the playback stream has a period of room */
    long long hwBuffer[2];
    double playStart;
    unsigned playRate, playChannels;
    int playing;
    int openStreams;             /* bit per stream: an open stream makes the next open busy */
    atomic_int unplugged, pollErrors, stallMs, dropoutMs;
    atomic_llong pollCalls, transfers, misses, lateFrames;
    atomic_llong hwRate[2], hwPeriod[2], hwChannels[2];   /* per stream, as last prepared */
    struct card* next;
} card_t;

static card_t* cards;
static pthread_mutex_t cardsLock = PTHREAD_MUTEX_INITIALIZER;

static card_t* get_card (const char* name)
{
    pthread_mutex_lock (&cardsLock);
    card_t* c = cards;
    while (c != NULL && strcmp (c->name, name) != 0)
        c = c->next;

    if (c == NULL && (c = calloc (1, sizeof *c)) != NULL)
    {
        snprintf (c->name, sizeof c->name, "%s", name);
        pthread_mutex_init (&c->m, NULL);
        c->ringSize = MIN_RING;
        c->ring = calloc ((size_t) c->ringSize, sizeof *c->ring);
        c->ringPos = malloc ((size_t) c->ringSize * sizeof *c->ringPos);
        if (c->ringPos != NULL)
            for (long long i = 0; i < c->ringSize; ++i)
                c->ringPos[i] = -1;
        c->next = cards;
        cards = c;
    }

    pthread_mutex_unlock (&cardsLock);
    return c;
}

/* alsa-lib unloads the plugin when its configuration is freed. */
__attribute__ ((destructor)) static void free_cards (void)
{
    while (cards != NULL)
    {
        card_t* next = cards->next;
        pthread_mutex_destroy (&cards->m);
        free (cards->ring);
        free (cards->ringPos);
        free (cards);
        cards = next;
    }
}

/* ---- run-time faults and counters, for tests ---- */

int kzsim_set_fault (const char* cardName, const char* fault, int value)
{
    card_t* c = get_card (cardName);
    if (c == NULL) return -ENOMEM;
    if (strcmp (fault, "unplug") == 0)      c->unplugged = value;
    else if (strcmp (fault, "pollerr") == 0) c->pollErrors = value;
    else if (strcmp (fault, "stall_ms") == 0) c->stallMs = value;
    else if (strcmp (fault, "dropout_ms") == 0) c->dropoutMs = value;
    else return -EINVAL;
    return 0;
}

long long kzsim_counter (const char* cardName, const char* counter)
{
    card_t* c = get_card (cardName);
    if (c == NULL) return -1;
    if (strcmp (counter, "poll") == 0)      return c->pollCalls;
    if (strcmp (counter, "transfers") == 0) return c->transfers;
    if (strcmp (counter, "misses") == 0)    return c->misses;
    for (int st = 0; st < 2; ++st)
    {
        const char* prefix = st == SND_PCM_STREAM_PLAYBACK ? "playback_" : "capture_";
        const size_t n = strlen (prefix);
        if (strncmp (counter, prefix, n) != 0) continue;
        if (strcmp (counter + n, "rate") == 0)     return c->hwRate[st];
        if (strcmp (counter + n, "period") == 0)   return c->hwPeriod[st];
        if (strcmp (counter + n, "channels") == 0) return c->hwChannels[st];
    }
    if (strcmp (counter, "late") == 0)      return c->lateFrames;
    if (strcmp (counter, "unplugged") == 0) return c->unplugged;
    if (strcmp (counter, "ring") == 0)      { pthread_mutex_lock (&c->m); long long r = c->ringSize; pthread_mutex_unlock (&c->m); return r; }
    if (strcmp (counter, "open") == 0)      { pthread_mutex_lock (&c->m); int o = c->openStreams; pthread_mutex_unlock (&c->m); return o; }
    return -1;
}

/* ---- one open stream ---- */

typedef struct
{
    snd_pcm_ioplug_t io;
    card_t* card;
    settings_t set;
    int tfd, lockFd;
    double t0;
    int running;
    atomic_int inTransfer;
    snd_pcm_uframes_t stopThreshold, boundary;
    uint64_t rng;
} sim_t;

static double now_sec (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/* The card's time, under c->m: the wall clock less what the card has waited,
   held back to the earliest deadline of its running streams and never going
   backwards. */
static double card_now (card_t* c)
{
    const double wall = now_sec();
    double t = wall - c->waited;

    /* A stream already past the point where it loses frames (an injected
       drop-out ran the card on) has lost them: waiting would not bring them
       back, and the card runs free, as hardware does, until every stream has
       caught up. An application waiting for playback room before it reads
       the capture again (one thread serving both) would wait for ever for a
       card that waits for that read. */
    int behind = 0;
    for (int st = 0; st < 2; ++st)
        behind |= c->active[st] && c->lossDeadline[st] < c->lastNow;
    for (int st = 0; st < 2 && ! behind; ++st)
    {
        /* While the application waits for playback room the card runs until
           that room is there, reading the capture or not (the capture may
           fill its buffer, not more: the card never overruns it). A thread
           woken late then finds the room it waited for, not a drained
           playback queue. */
        double limit = c->deadline[st];
        if (st == SND_PCM_STREAM_CAPTURE && c->playbackWaits && c->roomDeadline > limit)
            limit = c->roomDeadline < c->lossDeadline[st] ? c->roomDeadline : c->lossDeadline[st];
        if (c->active[st] && t > limit)
            t = limit;
    }

    if (t < c->lastNow)
        t = c->lastNow;
    c->waited = wall - t;
    c->lastNow = t;
    return t;
}

/* Frames the stream's hardware has moved since its start (under c->m). The
   small offset keeps a deadline's own frame from rounding down. */
static unsigned long long hw_frames_locked (sim_t* s)
{
    if (! s->running) return 0;
    const double f = (card_now (s->card) - s->t0) * s->io.rate + 1e-6;
    return f > 0.0 ? (unsigned long long) f : 0;
}

/* How far the card may run for this stream, given its application pointer
   (under c->m). A capture stream runs at most one period ahead: an
   application that resumes after a hold-up finds one block waiting, as a
   punctual one does, not a burst of them. A playback stream is not played
   past what was written (nor so far that it reaches the stop threshold)
   unless it is draining. */
static void publish_deadline_in (sim_t* s, long long appl, snd_pcm_state_t state)
{
    card_t* c = s->card;
    const int st = s->io.stream;
    c->active[st] = s->running && state == SND_PCM_STATE_RUNNING;
    if (! c->active[st]) return;

    const long long buffer = (long long) s->io.buffer_size, period = (long long) s->io.period_size;
    const long long stop = s->stopThreshold && s->stopThreshold < s->boundary ? (long long) s->stopThreshold : buffer + 1;
    long long maxAvail = stop - 1 < buffer ? stop - 1 : buffer;
    long long hwMax, lossMax;

    if (st == SND_PCM_STREAM_CAPTURE)
    {
        hwMax = appl + (maxAvail < period ? maxAvail : period);
        lossMax = appl + maxAvail;
    }
    else
    {
        hwMax = lossMax = state == SND_PCM_STATE_DRAINING ? appl : appl - buffer + maxAvail;
        c->roomDeadline = s->t0 + (double) (appl - buffer + (period < maxAvail ? period : maxAvail)) / s->io.rate;
    }

    c->deadline[st] = s->t0 + (double) hwMax / s->io.rate;
    c->lossDeadline[st] = s->t0 + (double) lossMax / s->io.rate;
}

static void publish_deadline (sim_t* s, long long appl)
{
    publish_deadline_in (s, appl, s->io.state);
}


static void set_timer (sim_t* s, int on)
{
    long ns = on ? (long) (1e9 * (double) s->io.period_size / s->io.rate) : 0;
    struct itimerspec it = { { ns / 1000000000, ns % 1000000000 }, { ns / 1000000000, ns % 1000000000 } };
    timerfd_settime (s->tfd, 0, &it, NULL);
}

/* Points the timer at the moment a period is ready in card time (under c->m):
   once the card has waited, wall-clock ticks would come early and the
   application would sleep a whole period more. */
static void align_timer (sim_t* s, long long avail)
{
    const long long period = (long long) s->io.period_size;
    const double wait = avail >= period ? 20e-6 : (double) (period - avail) / s->io.rate + 20e-6;
    const long step = (long) (1e9 * (double) period / s->io.rate);
    const long first = (long) (wait * 1e9);
    struct itimerspec it = { { step / 1000000000, step % 1000000000 }, { first / 1000000000, first % 1000000000 } };
    timerfd_settime (s->tfd, 0, &it, NULL);
}

static int sim_start (snd_pcm_ioplug_t* io)
{
    sim_t* s = io->private_data;
    if (s->card->unplugged) return -ENODEV;
    pthread_mutex_lock (&s->card->m);
    s->t0 = card_now (s->card);
    s->running = 1;
    /* alsa-lib sets the running state only after this returns, but the
       stream holds the card from here: a capture started and not yet looked
       at (its thread held up right after the start) must not let the card
       run on and play the playback queue dry meanwhile. */
    publish_deadline_in (s, (long long) io->appl_ptr, SND_PCM_STATE_RUNNING);

    if (io->stream == SND_PCM_STREAM_PLAYBACK)
    {
        s->card->playStart = s->t0;
        s->card->playRate = io->rate;
        s->card->playChannels = io->channels;
        s->card->playing = 1;

        /* Frames the application skipped before the start (forwarded to
           fill the queue) are the prepared buffer's silence, not frames lost. */
        card_t* c = s->card;
        for (long long pos = 0; pos < (long long) io->appl_ptr && pos < c->ringSize; ++pos)
            if (c->ringPos[pos] != pos)
            {
                c->ringPos[pos] = pos;
                memset (c->ring[pos], 0, sizeof *c->ring);
            }
    }
    pthread_mutex_unlock (&s->card->m);

    set_timer (s, 1);
    return 0;
}

static int sim_stop (snd_pcm_ioplug_t* io)
{
    sim_t* s = io->private_data;
    pthread_mutex_lock (&s->card->m);
    s->running = 0;
    s->card->active[io->stream] = 0;
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
        s->card->playing = s->card->playbackWaits = 0;
    pthread_mutex_unlock (&s->card->m);

    set_timer (s, 0);
    return 0;
}

/* The ring keeps each playback frame from when it is written (up to a
   playback buffer ahead of the hardware) until the capture stream has read
   what sounded at its time (up to a capture buffer behind): it grows to hold
   both buffers (under c->m), keeping the frames it holds. */
static int grow_ring (card_t* c)
{
    long long need = MIN_RING;
    while (need < 2 * (c->hwBuffer[0] + c->hwBuffer[1]))
        need *= 2;
    if (need <= c->ringSize)
        return 0;

    float (*ring)[MAXCH] = calloc ((size_t) need, sizeof *ring);
    long long* ringPos = malloc ((size_t) need * sizeof *ringPos);
    if (ring == NULL || ringPos == NULL)
    {
        free (ring);
        free (ringPos);
        return -ENOMEM;
    }

    for (long long i = 0; i < need; ++i)
        ringPos[i] = -1;
    for (long long i = 0; i < c->ringSize; ++i)
    {
        const long long pos = c->ringPos[i];
        if (pos < 0) continue;
        ringPos[pos % need] = pos;
        memcpy (ring[pos % need], c->ring[i], sizeof *ring);
    }

    free (c->ring);
    free (c->ringPos);
    c->ring = ring;
    c->ringPos = ringPos;
    c->ringSize = need;
    return 0;
}

static int sim_prepare (snd_pcm_ioplug_t* io)
{
    sim_t* s = io->private_data;
    sim_stop (io);
    s->card->hwRate[io->stream] = io->rate;
    s->card->hwPeriod[io->stream] = (long long) io->period_size;
    s->card->hwChannels[io->stream] = io->channels;

    pthread_mutex_lock (&s->card->m);
    s->card->hwBuffer[io->stream] = (long long) io->buffer_size;
    int err = grow_ring (s->card);

    if (io->stream == SND_PCM_STREAM_PLAYBACK)
    {
        /* Frames of an earlier run are not what the next run sounds: a
           capture that finds none of the new run's frames counts a miss. */
        for (long long i = 0; i < s->card->ringSize; ++i)
            s->card->ringPos[i] = -1;
    }
    pthread_mutex_unlock (&s->card->m);
    return s->card->unplugged ? -ENODEV : err;
}

static int sim_sw_params (snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    sim_t* s = io->private_data;
    snd_pcm_sw_params_get_stop_threshold (params, &s->stopThreshold);
    snd_pcm_sw_params_get_boundary (params, &s->boundary);
    return 0;
}

static long long avail_of (sim_t* s, unsigned long long hw)
{
    long long appl = (long long) s->io.appl_ptr;
    return s->io.stream == SND_PCM_STREAM_CAPTURE ? (long long) hw - appl
                                                  : (long long) s->io.buffer_size - (appl - (long long) hw);
}

static snd_pcm_sframes_t sim_pointer (snd_pcm_ioplug_t* io)
{
    sim_t* s = io->private_data;

    if (s->card->unplugged)
    {
        snd_pcm_ioplug_set_state (io, SND_PCM_STATE_DISCONNECTED);
        return -ENODEV;
    }

    pthread_mutex_lock (&s->card->m);
    publish_deadline (s, (long long) io->appl_ptr);
    unsigned long long hw = hw_frames_locked (s);
    pthread_mutex_unlock (&s->card->m);
    snd_pcm_uframes_t stop = s->stopThreshold ? s->stopThreshold : io->buffer_size;
    if (s->running && stop < s->boundary && avail_of (s, hw) >= (long long) stop)
        return -EPIPE;
    return (snd_pcm_sframes_t) (hw % (s->boundary ? s->boundary : io->buffer_size));
}

static double gaussian (sim_t* s)
{
    /* xorshift64 and Box-Muller: reproducible noise per stream */
    double u[2];
    for (int k = 0; k < 2; ++k)
    {
        s->rng ^= s->rng << 13; s->rng ^= s->rng >> 7; s->rng ^= s->rng << 17;
        u[k] = ((double) (s->rng >> 11) + 0.5) / 9007199254740992.0;
    }
    return sqrt (-2.0 * log (u[0])) * cos (6.283185307179586 * u[1]);
}

static int32_t to_s32 (double v)
{
    if (v >= 1.0) return INT32_MAX;
    if (v <= -1.0) return INT32_MIN;
    return (int32_t) lrint (v * 2147483648.0);
}

/* The input channels at capture frame pos: what the playback sounds at that
   moment, routed, distorted and with noise added. */
static void logical_inputs (sim_t* s, long long pos, double* in, int numIn)
{
    card_t* c = s->card;
    double out[MAXCH] = { 0 };

    if (c->playing && s->running)
    {
        double t = s->t0 + (double) pos / s->io.rate;
        long long q = (long long) floor ((t - c->playStart) * c->playRate + 0.5);

        /* A frame captured before playback started hears silence: no frame
           was lost (the capture stream starts first). */
        if (q >= 0 && c->ringPos[q % c->ringSize] == q)
        {
            for (unsigned ch = 0; ch < c->playChannels && ch < MAXCH; ++ch)
                out[ch] = c->ring[q % c->ringSize][ch];
        }
        else if (q >= 0)
        {
            ++c->misses;
        }
    }

    for (int i = 0; i < numIn; ++i)
        in[i] = 0.0;

    for (int r = 0; r < s->set.numRoutes; ++r)
        if (s->set.routes[r].in < numIn && s->set.routes[r].out < MAXCH)
            in[s->set.routes[r].in] += out[s->set.routes[r].out] * s->set.routes[r].gain;

    for (int i = 0; i < numIn; ++i)
    {
        double x = in[i] * s->set.gain;
        x -= s->set.distortion * x * x * x;
        if (s->set.noiseRms > 0.0)
            x += s->set.noiseRms * gaussian (s);
        in[i] = x;
    }
}

static int32_t* word_at (const snd_pcm_channel_area_t* areas, unsigned ch, snd_pcm_uframes_t frame)
{
    return (int32_t*) ((char*) areas[ch].addr + (areas[ch].first + areas[ch].step * frame) / 8);
}

static void capture_frame (sim_t* s, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t at, long long pos)
{
    double in[MAXIN];

    switch (s->set.layout)
    {
        case LAYOUT_QB17:
        {
            /* frames 2g and 2g + 1 carry the four inputs of logical sample g */
            logical_inputs (s, pos & ~1LL, in, 4);
            for (unsigned ch = 0; ch < s->io.channels; ++ch)
            {
                unsigned k = (unsigned) ((pos & 1) * s->io.channels + ch) & 3u;
                int tag = s->set.tags[k];
                *word_at (areas, ch, at) = (int32_t) (((uint32_t) to_s32 (in[tag]) & 0xFFFFFF00u) | (uint32_t) tag);
            }
            break;
        }

        case LAYOUT_TN61:
        {
            /* inputs 2 and 3 share the 24-bit field; a route to either lands there */
            logical_inputs (s, pos, in, 4);
            uint32_t a = (uint32_t) to_s32 (in[0]), b = (uint32_t) to_s32 (in[1]);
            uint32_t w = (uint32_t) to_s32 (in[2] + in[3]);
            uint32_t w0 = (w & 0xFFFFFF00u) | (a >> 24);
            uint32_t w1 = (((a >> 12) & 0xFFFu) << 20) | ((b >> 12) & 0xFFFFFu);
            *word_at (areas, 0, at) = (int32_t) w0;
            if (s->io.channels > 1) *word_at (areas, 1, at) = (int32_t) w1;
            break;
        }

        default:
            logical_inputs (s, pos, in, (int) s->io.channels);
            for (unsigned ch = 0; ch < s->io.channels; ++ch)
                *word_at (areas, ch, at) = to_s32 (in[ch]);
            break;
    }
}

static snd_pcm_sframes_t sim_transfer (snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    sim_t* s = io->private_data;
    card_t* c = s->card;

    if (c->unplugged)
        return -ENODEV;

    atomic_fetch_add (&s->inTransfer, 1);
    ++c->transfers;

    /* The application held up: the card's clock waits for it, unless the
       hold-up is an injected drop-out, during which the clock runs on. */
    int stall = atomic_exchange (&c->stallMs, 0);
    const int dropout = atomic_exchange (&c->dropoutMs, 0);
    if (dropout > stall)
        stall = dropout;
    if (stall > 0)
    {
        struct timespec ts = { stall / 1000, (long) (stall % 1000) * 1000000L };
        nanosleep (&ts, NULL);
    }

    pthread_mutex_lock (&c->m);
    if (dropout > 0)
    {
        /* The clock ran on meanwhile: it takes back what it waited for. */
        const double t = now_sec() - c->waited;
        if (t > c->lastNow)
            c->lastNow = t;
    }

    /* Like a hardware ring buffer: a frame written behind the hardware
       pointer sounds when the pointer comes round to its slot again. */
    const long long hw = (long long) hw_frames_locked (s), bufferSize = (long long) io->buffer_size;

    for (snd_pcm_uframes_t i = 0; i < size; ++i)
    {
        long long pos = (long long) io->appl_ptr + (long long) i;

        if (io->stream == SND_PCM_STREAM_PLAYBACK)
        {
            if (pos < hw)
            {
                pos += (hw - pos + bufferSize - 1) / bufferSize * bufferSize;
                ++c->lateFrames;
            }

            c->ringPos[pos % c->ringSize] = pos;
            for (unsigned ch = 0; ch < MAXCH; ++ch)
                c->ring[pos % c->ringSize][ch] = ch < io->channels ? (float) (*word_at (areas, ch, offset + i) / 2147483648.0) : 0.0f;
        }
        else
        {
            capture_frame (s, areas, offset + i, pos);
        }
    }

    /* Read/write access moves the application pointer by what was
       transferred; a memory-mapped capture is transferred ahead of it. */
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
        c->playbackWaits = 0;
    const int consumed = io->stream == SND_PCM_STREAM_PLAYBACK || io->access == SND_PCM_ACCESS_RW_INTERLEAVED;
    const long long appl = (long long) io->appl_ptr + (consumed ? (long long) size : 0);
    publish_deadline (s, appl);
    if (s->running)
    {
        const long long now = (long long) hw_frames_locked (s);
        align_timer (s, io->stream == SND_PCM_STREAM_CAPTURE ? now - appl : (long long) io->buffer_size - (appl - now));
    }
    pthread_mutex_unlock (&c->m);
    atomic_fetch_sub (&s->inTransfer, 1);
    return (snd_pcm_sframes_t) size;
}

static int sim_poll_revents (snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    sim_t* s = io->private_data;
    card_t* c = s->card;
    (void) nfds;
    ++c->pollCalls;

    /* An error leaves the timer unread, so poll() keeps returning at once,
       like a descriptor of a device that went away. */
    if (c->unplugged || c->pollErrors)
    {
        *revents = POLLERR;
        return 0;
    }

    uint64_t ticks;
    if (pfd[0].revents & POLLIN)
    {
        ssize_t n = read (s->tfd, &ticks, sizeof ticks);
        (void) n;
    }

    pthread_mutex_lock (&c->m);
    publish_deadline (s, (long long) io->appl_ptr);
    long long avail = avail_of (s, hw_frames_locked (s));
    if (s->running && avail < (long long) io->period_size)
        align_timer (s, avail);
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
        c->playbackWaits = s->running && avail < (long long) io->period_size;
    pthread_mutex_unlock (&c->m);
    *revents = (! s->running && io->stream == SND_PCM_STREAM_PLAYBACK) || avail >= (long long) io->period_size
             ? (io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT) : 0;
    return 0;
}

static int sim_close (snd_pcm_ioplug_t* io)
{
    sim_t* s = io->private_data;

    if (atomic_load (&s->inTransfer) != 0)
    {
        /* A stream closed under a thread that is still inside it: the caller is broken. */
        fprintf (stderr, "kzsim: %s closed during a transfer\n", s->card->name);
        abort();
    }

    sim_stop (io);
    pthread_mutex_lock (&s->card->m);
    s->card->openStreams &= ~(1 << io->stream);
    pthread_mutex_unlock (&s->card->m);

    if (s->lockFd >= 0)
        close (s->lockFd);
    close (s->tfd);
    free (s);
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = sim_start, .stop = sim_stop, .pointer = sim_pointer, .transfer = sim_transfer,
    .close = sim_close, .prepare = sim_prepare, .sw_params = sim_sw_params, .poll_revents = sim_poll_revents,
};

/* ---- configuration ---- */

static void default_settings (settings_t* set, const char* cardName)
{
    memset (set, 0, sizeof *set);
    set->layout = strcmp (cardName, "QB17") == 0 ? LAYOUT_QB17 : strcmp (cardName, "TN61") == 0 ? LAYOUT_TN61 : LAYOUT_PLAIN;
    set->rateMin = set->layout == LAYOUT_QB17 ? 96000 : set->layout == LAYOUT_TN61 ? 48000 : 8000;
    set->rateMax = set->layout == LAYOUT_QB17 ? 192000 : set->layout == LAYOUT_TN61 ? 48000 : 192000;
    set->playMin = set->capMin = set->capMax = 2;
    set->playMax = set->layout == LAYOUT_QB17 ? 6 : 2;
    set->gain = 1.0;
    for (int i = 0; i < 4; ++i)
        set->tags[i] = i;
    for (int i = 0; i < 2; ++i)
    {
        set->routes[i].out = set->routes[i].in = i;
        set->routes[i].gain = 1.0;
    }
    set->numRoutes = 2;
}

static int parse_routes (settings_t* set, const char* text)
{
    /* "out:in[@gain dB],..." */
    set->numRoutes = 0;
    const char* p = text;

    while (*p != '\0')
    {
        char* end;
        long out = strtol (p, &end, 10);
        if (end == p || *end != ':') return -EINVAL;
        p = end + 1;
        long in = strtol (p, &end, 10);
        if (end == p || out < 0 || out >= MAXCH || in < 0 || in >= MAXIN || set->numRoutes >= MAXROUTES) return -EINVAL;
        p = end;
        double gainDb = 0.0;
        if (*p == '@')
        {
            gainDb = strtod (p + 1, &end);
            if (end == p + 1) return -EINVAL;
            p = end;
        }
        set->routes[set->numRoutes].out = (int) out;
        set->routes[set->numRoutes].in = (int) in;
        set->routes[set->numRoutes].gain = pow (10.0, gainDb / 20.0);
        ++set->numRoutes;
        if (*p == ',') ++p;
        else if (*p != '\0') return -EINVAL;
    }

    return 0;
}

static int get_number (snd_config_t* n, double* v)
{
    long l;
    const char* str;
    if (snd_config_get_real (n, v) == 0) return 0;
    if (snd_config_get_integer (n, &l) == 0) { *v = (double) l; return 0; }
    if (snd_config_get_string (n, &str) == 0) { char* end; *v = strtod (str, &end); return end != str ? 0 : -EINVAL; }
    return -EINVAL;
}

static int get_range (snd_config_t* n, unsigned* lo, unsigned* hi)
{
    const char* str;
    long l;
    if (snd_config_get_integer (n, &l) == 0) { *lo = *hi = (unsigned) l; return 0; }
    if (snd_config_get_string (n, &str) == 0 && sscanf (str, "%u %u", lo, hi) == 2 && *lo <= *hi) return 0;
    return -EINVAL;
}

static int read_settings (settings_t* set, snd_config_t* conf)
{
    snd_config_iterator_t i, next;
    snd_config_for_each (i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry (i);
        const char* id;
        const char* str;
        double v;
        int err = 0;
        if (snd_config_get_id (n, &id) < 0) continue;

        if (strcmp (id, "layout") == 0)
        {
            if (snd_config_get_string (n, &str) < 0) return -EINVAL;
            if (strcmp (str, "plain") == 0)      set->layout = LAYOUT_PLAIN;
            else if (strcmp (str, "qb17") == 0) set->layout = LAYOUT_QB17;
            else if (strcmp (str, "tn61") == 0) set->layout = LAYOUT_TN61;
            else return -EINVAL;
        }
        else if (strcmp (id, "rates") == 0)             err = get_range (n, &set->rateMin, &set->rateMax);
        else if (strcmp (id, "playback_channels") == 0) err = get_range (n, &set->playMin, &set->playMax);
        else if (strcmp (id, "capture_channels") == 0)  err = get_range (n, &set->capMin, &set->capMax);
        else if (strcmp (id, "route") == 0)
            err = snd_config_get_string (n, &str) < 0 ? -EINVAL : parse_routes (set, str);
        else if (strcmp (id, "gain") == 0)
        {
            err = get_number (n, &v);
            set->gain = pow (10.0, v / 20.0);
        }
        else if (strcmp (id, "noise") == 0)
        {
            err = get_number (n, &v);
            set->noiseRms = v <= -300.0 ? 0.0 : pow (10.0, v / 20.0);
        }
        else if (strcmp (id, "distortion") == 0) err = get_number (n, &set->distortion);
        else if (strcmp (id, "tags") == 0)
        {
            if (snd_config_get_string (n, &str) < 0 || strlen (str) != 4) return -EINVAL;
            for (int k = 0; k < 4; ++k)
            {
                if (str[k] < '0' || str[k] > '3') return -EINVAL;
                set->tags[k] = str[k] - '0';
            }
        }
        else
        {
            SNDERR ("kzsim: unknown card setting %s", id);
            return -EINVAL;
        }

        if (err < 0)
        {
            SNDERR ("kzsim: bad value for %s", id);
            return err;
        }
    }

    if (set->playMax > MAXCH || set->capMax > MAXCH || set->rateMin == 0)
        return -EINVAL;
    return 0;
}

/* Cross-process busy state: one lock file per card and direction. */
static int take_lock (const char* dir, const char* cardName, snd_pcm_stream_t stream)
{
    char path[4096];
    snprintf (path, sizeof path, "%s/%s.%s.lock", dir, cardName, stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture");
    int fd = open (path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -errno;
    if (flock (fd, LOCK_EX | LOCK_NB) < 0)
    {
        close (fd);
        return -EBUSY;
    }
    return fd;
}

SND_PCM_PLUGIN_DEFINE_FUNC (kzsim)
{
    const char* cardName = "LOOP";
    const char* lockDir = NULL;
    snd_config_t* cardsConf = NULL;
    (void) root;

    snd_config_iterator_t i, next;
    snd_config_for_each (i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry (i);
        const char* id;
        if (snd_config_get_id (n, &id) < 0) continue;
        if (strcmp (id, "comment") == 0 || strcmp (id, "type") == 0 || strcmp (id, "hint") == 0 || strcmp (id, "device") == 0 || strcmp (id, "subdevice") == 0) continue;
        if (strcmp (id, "card") == 0 && snd_config_get_string (n, &cardName) == 0) continue;
        if (strcmp (id, "lockdir") == 0 && snd_config_get_string (n, &lockDir) == 0) continue;
        if (strcmp (id, "cards") == 0 && snd_config_get_type (n) == SND_CONFIG_TYPE_COMPOUND) { cardsConf = n; continue; }
        SNDERR ("kzsim: unknown field %s", id);
        return -EINVAL;
    }

    settings_t set;
    default_settings (&set, cardName);
    snd_config_t* cardConf = NULL;
    if (cardsConf == NULL || snd_config_search (cardsConf, cardName, &cardConf) < 0)
        return -ENOENT;     /* no such card in this scenario */
    int err = read_settings (&set, cardConf);
    if (err < 0) return err;

    card_t* c = get_card (cardName);
    if (c == NULL) return -ENOMEM;
    if (c->unplugged) return -ENODEV;

    pthread_mutex_lock (&c->m);
    const int bit = 1 << stream;
    const int busy = (c->openStreams & bit) != 0;
    if (! busy) c->openStreams |= bit;
    pthread_mutex_unlock (&c->m);
    if (busy) return -EBUSY;

    int lockFd = -1;
    if (lockDir != NULL && (lockFd = take_lock (lockDir, cardName, stream)) < 0)
    {
        pthread_mutex_lock (&c->m);
        c->openStreams &= ~bit;
        pthread_mutex_unlock (&c->m);
        return lockFd;
    }

    sim_t* s = calloc (1, sizeof *s);
    if (s == NULL) return -ENOMEM;
    s->card = c;
    s->set = set;
    s->lockFd = lockFd;
    s->rng = 0x9E3779B97F4A7C15ull ^ (uint64_t) (uintptr_t) s;
    s->tfd = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    s->io.version = SND_PCM_IOPLUG_VERSION;
    s->io.name = "Simulated sound card";
    s->io.callback = &callbacks;
    s->io.private_data = s;
    s->io.poll_fd = s->tfd;
    s->io.poll_events = POLLIN;
    s->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;

    err = snd_pcm_ioplug_create (&s->io, name, stream, mode);
    if (err < 0)
    {
        pthread_mutex_lock (&c->m);
        c->openStreams &= ~bit;
        pthread_mutex_unlock (&c->m);
        if (lockFd >= 0) close (lockFd);
        close (s->tfd);
        free (s);
        return err;
    }

    /* Memory-mapped access lets alsa-lib's conversion plug-ins stack on the card. */
    static const unsigned int access[] = { SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED };
    static const unsigned int formats[] = { SND_PCM_FORMAT_S32_LE };
    const int playback = stream == SND_PCM_STREAM_PLAYBACK;
    snd_pcm_ioplug_set_param_list (&s->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access);
    snd_pcm_ioplug_set_param_list (&s->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    snd_pcm_ioplug_set_param_minmax (&s->io, SND_PCM_IOPLUG_HW_CHANNELS, playback ? set.playMin : set.capMin, playback ? set.playMax : set.capMax);
    snd_pcm_ioplug_set_param_minmax (&s->io, SND_PCM_IOPLUG_HW_RATE, set.rateMin, set.rateMax);
    snd_pcm_ioplug_set_param_minmax (&s->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 16);
    snd_pcm_ioplug_set_param_minmax (&s->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 262144);
    *pcmp = s->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL (kzsim);
