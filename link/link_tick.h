#pragma once
// The link tick and the operator clicks that move the link state (UI thread).

// One tick of the link timer: the eleven steps in their order.
void Link_Tick();
// The jobs-counter reset button: state 6 unless a transfer or a tool read runs.
void Reset_Jobs_Click();
// The get-tools button: unless a transfer or a tool read runs, the getting-tools display, the
// tick at 10 ms and the start of a tool read.
void Get_Tools_Click();
