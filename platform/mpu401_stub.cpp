// Placeholder MPU-401: no interface at all. Delete this file when platform/mpu401.cpp lands.
#include "platform/mpu401.h"
#include "platform/platform.h"

int port_in(int) { return 0xFF; }
void port_out(int, int) {}
void cpu_disable_interrupts() {}
void cpu_enable_interrupts() {}
int mpu_attach_sixtrak(const char *, int) { return 0; }
int mpu_attach_port(const char *) { return -1; }
int mpu_attach_none() { return 0; }
int midi_list_ports(FILE *) { return -1; }
void mpu_detach() {}
void mpu_power_up() {}
