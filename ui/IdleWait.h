#pragma once
// How the event fetch waits when nothing is to be done: until there is activity (a key, a
// received byte, ...) or a few milliseconds pass.
void WaitForInputOrActivity();
