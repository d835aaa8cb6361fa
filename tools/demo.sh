#!/usr/bin/env bash
# Placeholder until the merge, split and info jobs exist.
echo "The merge, split and info jobs are not built yet; nothing to demonstrate."
exit 0
