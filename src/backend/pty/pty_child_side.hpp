#pragma once
// Marks code that runs in a child that shares the parent's memory, between
// its start and exec. AddressSanitizer's bookkeeping (stack poisoning,
// no-return handling) would act on the parent's shadow memory and thread,
// so it stays out of such code.

#define VELMO_CHILD_SIDE __attribute__((no_sanitize("address")))
