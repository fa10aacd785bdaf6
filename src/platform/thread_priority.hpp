#pragma once
// Background threads yield the processor to the interface: on a software
// rasteriser the stage view's picture is drawn by threads of the GL driver
// on every core, and a show rebuild or a shadow-map job that competes with
// them at the same priority makes every frame that overlaps it several
// times slower. A background thread therefore runs at a lower priority for
// the rest of its life (an ordinary user cannot raise a thread's priority
// again, so only threads that do nothing but background work take it).

namespace tarnis::platform {

// Lowers the calling thread's scheduling priority (Linux: nice 10 for this
// thread alone; Windows: below normal). Calling it again changes nothing.
// False when the system refused.
bool lower_current_thread_priority();

// Whether the calling thread runs at the lowered priority (or lower).
bool current_thread_priority_lowered();

}  // namespace tarnis::platform
