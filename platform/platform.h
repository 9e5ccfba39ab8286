// What the platform folder offers: the heap, the message box, the sound
// device and threads, in place of the services the program was written for.
#pragma once
