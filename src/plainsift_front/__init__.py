"""plainsift over many machines: the parts of plainsift-hosts and
plainsift-slurm, and the rules they share."""
