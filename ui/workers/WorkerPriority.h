#pragma once

namespace velkon
{

// Lowers the calling worker thread's scheduling priority (nice 10), so that beside the host's
// message thread on a busy machine, or on one core, the message thread runs first. Decoding,
// reading and painting ahead are meant to fill the time the message thread leaves; threads the
// caller starts afterwards inherit the priority.
void lowerWorkerPriority();

} // namespace velkon
