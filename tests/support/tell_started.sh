#!/bin/sh
# Stands in for the program that a test's application starts anew when it restarts: says that it was
# started, on the standard error it inherited.
echo "started anew" >&2
