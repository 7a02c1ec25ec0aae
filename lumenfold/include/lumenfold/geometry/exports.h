/*
 * Supplies the symbol-export marker, empty under SWIG, unless the build predefines it.
 */
#pragma once

#ifndef LUMENFOLD_EXPORTS
#if defined(SWIG)
#define LUMENFOLD_EXPORTS
#else
/* Keeps marked symbols exported even under -fvisibility=hidden. */
#define LUMENFOLD_EXPORTS __attribute__((visibility("default")))
#endif
#endif
