// Watches the display connection's socket from a helper thread, so that a key or pointer
// query can tell with one flag read whether anything has arrived since the last event pump.
// The helper only polls the socket: reading and dispatching stay on the window's thread,
// with the windowing library's own read protocol untouched. No window needed.
#pragma once

// Starts watching `connection` (a readable descriptor). False when no helper could be
// started; every query must pump then.
bool StartConnectionWatch(int connection);

// Ends the helper; the connection may be closed afterwards.
void StopConnectionWatch();

bool ConnectionWatched();

// True when data has arrived since the flag was last taken.
bool ConnectionReadable();

// Before a pump: clears the flag and returns whether it was set. After a pump that took a
// set flag, RearmConnectionWatch lets the helper watch again; data the pump left unread
// raises the flag again at once.
bool TakeConnectionReadable();
void RearmConnectionWatch();
