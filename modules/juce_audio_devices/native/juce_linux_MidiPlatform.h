/*
    The device seam of the ALSA sequencer MIDI layer.

    Every sequencer call that reaches the kernel (opening the sequencer,
    ports, connections, events, client and port queries, subscription
    queries) goes through this one table. By default it holds the real
    functions; a simulation fills it with its own before the first MIDI
    device is listed or opened, so the same JUCE build runs on the board and
    in headless tests. Info accessors and the MIDI event coder stay real:
    they work on user-space records only.

    Plain C declarations only: the simulation includes this without JUCE.
*/
#pragma once

#include <alsa/asoundlib.h>

namespace juce
{
namespace alsamidi
{

struct Platform
{
    decltype (&::snd_seq_open)                      snd_seq_open;
    decltype (&::snd_seq_close)                     snd_seq_close;
    decltype (&::snd_seq_nonblock)                  snd_seq_nonblock;
    decltype (&::snd_seq_set_client_name)           snd_seq_set_client_name;
    decltype (&::snd_seq_client_id)                 snd_seq_client_id;
    decltype (&::snd_seq_create_simple_port)        snd_seq_create_simple_port;
    decltype (&::snd_seq_delete_simple_port)        snd_seq_delete_simple_port;
    decltype (&::snd_seq_connect_from)              snd_seq_connect_from;
    decltype (&::snd_seq_connect_to)                snd_seq_connect_to;
    decltype (&::snd_seq_poll_descriptors_count)    snd_seq_poll_descriptors_count;
    decltype (&::snd_seq_poll_descriptors)          snd_seq_poll_descriptors;
    decltype (&::snd_seq_event_input)               snd_seq_event_input;
    decltype (&::snd_seq_event_input_pending)       snd_seq_event_input_pending;
    decltype (&::snd_seq_free_event)                snd_seq_free_event;
    decltype (&::snd_seq_event_output_direct)       snd_seq_event_output_direct;
    decltype (&::snd_seq_query_next_client)         snd_seq_query_next_client;
    decltype (&::snd_seq_query_next_port)           snd_seq_query_next_port;
    decltype (&::snd_seq_get_port_subscription)     snd_seq_get_port_subscription;
};

/** The table every sequencer call goes through. Replace entries (or the
    whole table) only while no MIDI device is open. */
Platform& getPlatform() noexcept;

/** A table holding the real functions. */
Platform makeDevicePlatform() noexcept;

/** Drops the process's sequencer connection once no device uses it, so that
    the next listing or open starts with a fresh one (a replaced table takes
    effect). Returns false while devices are still open. */
bool resetSequencerClient() noexcept;

} // namespace alsamidi
} // namespace juce
