/* Library constants of this stretch, in declaration order. */
