// A lock-free queue of sound events from one producer thread to one consumer thread (the
// audio callback): pushing and popping never allocate, lock or wait.
#pragma once

#include <atomic>

enum { SOUND_QUEUE_SIZE = 4096 };  // events it holds; a power of two
static_assert((SOUND_QUEUE_SIZE & (SOUND_QUEUE_SIZE - 1)) == 0);

// One event: a SixtrakSound kind and its two numbers.
struct SoundEvent {
    int kind, a, b;
};

struct SoundQueue {
    SoundEvent slot[SOUND_QUEUE_SIZE];
    std::atomic<unsigned> head;  // the next slot to read; written by the consumer only
    std::atomic<unsigned> tail;  // the next slot to write; written by the producer only
    std::atomic<long> dropped;   // events pushed while it was full
};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Empties the queue. Only while neither side is using it.
inline void sound_queue_reset(SoundQueue *q) {
    q->head.store(0);
    q->tail.store(0);
    q->dropped.store(0);
}

// From the producer only. Returns 0, or -1 when the queue is full (the event is dropped
// and counted).
inline int sound_queue_push(SoundQueue *q, int kind, int a, int b) {
    unsigned tail = q->tail.load(std::memory_order_relaxed);
    if (tail - q->head.load(std::memory_order_acquire) >= SOUND_QUEUE_SIZE) {
        q->dropped.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    q->slot[tail % SOUND_QUEUE_SIZE] = SoundEvent{kind, a, b};
    q->tail.store(tail + 1, std::memory_order_release);
    return 0;
}

// From the consumer only. Returns 0 with *ev filled, or -1 when the queue is empty.
inline int sound_queue_pop(SoundQueue *q, SoundEvent *ev) {
    unsigned head = q->head.load(std::memory_order_relaxed);
    if (head == q->tail.load(std::memory_order_acquire)) return -1;
    *ev = q->slot[head % SOUND_QUEUE_SIZE];
    q->head.store(head + 1, std::memory_order_release);
    return 0;
}
