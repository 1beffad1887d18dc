#pragma once
// For the tests: how many ticks of a timer have run to their end, so that a
// test waits for the program's own ticks instead of a span of time. -1 for
// an unknown id.
long AsyncTimerTicks(int timerId);
