// What the host folder offers: the program's entry and demonstration driver,
// its bindings to the engine, and the numbered memory blocks.
#pragma once
