// The layer's wall clock, for internal use.
#pragma once
extern "C" double Cdwalltime00(void);
