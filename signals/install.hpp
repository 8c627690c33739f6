#pragma once

// sig handled by handler (or SIG_DFL, SIG_IGN), with an empty mask and no
// flags: without SA_RESTART, a signal breaks a blocking call off
// (signals/signals.cpp).
void tov_set_handler(int sig, void (*handler)(int));
