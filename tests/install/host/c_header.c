/* The public header also serves C hosts, which see the object as an opaque pointer. */
#include <orla/orla.h>

IZelTechWrapper* (*orlaCreateFromC)(void) = ZelCreateTechInstance;
void (*orlaDestroyFromC)(IZelTechWrapper*) = ZelDestroyTechInstance;
