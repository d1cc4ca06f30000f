// QOIFY_STEP marks the encoder's steps. A build for counting each step's
// instructions (benchmarks/count_instructions.sh) keeps them out of line, so
// that callgrind reports them one by one; other builds inline them.
#pragma once

#if defined(QOIFY_COUNT_STEPS)
#define QOIFY_STEP __attribute__((noinline))
#else
#define QOIFY_STEP
#endif
