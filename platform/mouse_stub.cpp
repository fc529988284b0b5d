// Placeholder mouse driver: no mouse. Delete this file when platform/mouse.cpp lands.
#include "platform/platform.h"

void mouse_driver_install(int) {}
void mouse_driver_take(const MouseReport &) {}
int mouse_pointer_cell(int *, int *) { return 0; }
void mouse_int33(MouseRegs *r, MouseHandler) { r->ax = r->bx = r->cx = r->dx = 0; }
