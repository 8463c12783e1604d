/* KOV umbrella header. */
#ifndef KOV_H
#define KOV_H
#include <kov/kov-c.h>
#endif
