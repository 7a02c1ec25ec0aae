/*
 * Gives marked symbols default visibility; under SWIG the macro is empty.
 */
#pragma once

#ifndef ZENV_EXPORTS
#if defined(SWIG)
#define ZENV_EXPORTS
#else
#define ZENV_EXPORTS __attribute__((visibility("default")))
#endif
#endif
