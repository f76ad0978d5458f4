import { SettingsLink } from './SettingsLink';

export function DecentralizationBanner({ feature, providers }: { feature: string; providers: string }) {
  return (
    <div className="panel-raised decentral-banner" role="status" data-decentralization="active">
      <div className="decentral-heading">decentralization mode active</div>
      <div>{feature} is unavailable.</div>
      <div className="text-ink-300">
        Decentralization mode skips all 3rd-party data sources ({providers}). Disable it in <SettingsLink tab="general" /> to
        use this feature.
      </div>
    </div>
  );
}
